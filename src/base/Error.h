#pragma once

#include <QString>
#include <exception>
#include <string>

namespace larkspan {

// Base of every error this application throws. Carries a sentence that can be shown to the user.
class Error : public std::exception {
public:
    explicit Error(QString description) : m_description(std::move(description)), m_what(m_description.toStdString()) { }
    ~Error() override = default;

    virtual QString errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

} // namespace larkspan
