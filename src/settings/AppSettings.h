#pragma once
// TEMPORARY: the settings the store reads, until the settings branch lands. Replaced on merge.
#include "privacy/SensitiveMode.h"
#include "store/ClipRule.h"
#include <QList>
namespace larkspan {
class AppSettings {
public:
    static AppSettings& shared() { static AppSettings s; return s; }
    int historyLimit() const { return m_historyLimit; }
    void setHistoryLimit(int v) { m_historyLimit = v; }
    QList<ClipRule> rules() const { return m_rules; }
    void setRules(const QList<ClipRule>& v) { m_rules = v; }
    int retentionDays() const { return m_retentionDays; }
    void setRetentionDays(int v) { m_retentionDays = v; }
    SensitiveMode sensitiveMode() const { return m_sensitiveMode; }
    void setSensitiveMode(SensitiveMode v) { m_sensitiveMode = v; }
    bool keepFormatting() const { return m_keepFormatting; }
    void setKeepFormatting(bool v) { m_keepFormatting = v; }
private:
    int m_historyLimit = 100;
    QList<ClipRule> m_rules;
    int m_retentionDays = 0;
    SensitiveMode m_sensitiveMode = SensitiveMode::expire;
    bool m_keepFormatting = true;
};
}
