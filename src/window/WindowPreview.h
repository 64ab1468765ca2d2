#pragma once

#include "window/RowMenu.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

class ClipboardStore;
class CompareView;
class PreviewPane;
class QuickActions;
class WindowList;

// The preview of the selected entry and the compare view of two entries, which take the list's
// place in the main content, and the text waiting to be translated. The preview pane follows the
// selection and the history (an edit, a new secret, the entry's removal); the compare view its
// pair. Main thread only.
class WindowPreview : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("window/CompareView.h")
    Q_MOC_INCLUDE("window/PreviewPane.h")
    Q_PROPERTY(bool isPreviewing READ isPreviewing WRITE setIsPreviewing NOTIFY isPreviewingChanged)
    Q_PROPERTY(bool isComparing READ isComparing NOTIFY comparingChanged)
    Q_PROPERTY(QString translateText READ translateTextValue WRITE setTranslateTextValue NOTIFY translateTextChanged)
    Q_PROPERTY(larkspan::PreviewPane* pane READ pane CONSTANT)
    Q_PROPERTY(larkspan::CompareView* compare READ compare CONSTANT)
    // The preview's "More": the previewed entry's quick actions.
    Q_PROPERTY(larkspan::MenuModel* moreMenu READ moreMenu CONSTANT)

public:
    // `store` and `list` must outlive the preview.
    WindowPreview(ClipboardStore& store, WindowList& list, QObject* parent = nullptr);
    ~WindowPreview() override;

    // The quick actions of "More" (set once, with the list's).
    void setQuickActions(QuickActions* actions);

    bool isPreviewing() const { return m_isPreviewing; }
    void setIsPreviewing(bool on);
    // Shows the preview of the selected entry, or hides it.
    Q_INVOKABLE void togglePreview() { setIsPreviewing(!m_isPreviewing); }
    bool isComparing() const { return m_comparing.has_value(); }
    std::optional<ComparePair> comparing() const { return m_comparing; }
    void setComparing(const std::optional<ComparePair>& pair);
    std::optional<QString> translateText() const { return m_translateText; }
    void setTranslateText(const std::optional<QString>& text);
    QString translateTextValue() const { return m_translateText.value_or(QString()); }
    void setTranslateTextValue(const QString& text);

    PreviewPane* pane() const { return m_pane.get(); }
    CompareView* compare() const { return m_compare.get(); }
    MenuModel* moreMenu() const { return m_more.get(); }

Q_SIGNALS:
    void isPreviewingChanged();
    void comparingChanged();
    void translateTextChanged();

private:
    void followPreview();
    void followCompare();

    ClipboardStore& m_store;
    WindowList& m_list;
    QuickActions* m_quick = nullptr;
    bool m_isPreviewing = false;
    std::optional<ComparePair> m_comparing;
    std::optional<QString> m_translateText;
    std::unique_ptr<PreviewPane> m_pane;
    std::unique_ptr<CompareView> m_compare;
    std::unique_ptr<MenuModel> m_more;
};

} // namespace larkspan
