#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace larkspan {

// While the popover is off screen (hidden, or built ahead and set aside), the change notices its
// parts give the QML that shows them wait: each is given once when the popover comes back on
// screen, before its size, place and first frame are worked out. A copy then costs the hidden window
// nothing but the parts' own bookkeeping. Main thread only.
class OffScreenHold : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool holding() const { return m_holding; }
    // Ending the hold gives every notice that waited.
    void setHolding(bool holding);

Q_SIGNALS:
    void released();

private:
    bool m_holding = false;
};

// One change notice of a part: given at once, or, while the part's hold holds, once it ends (once,
// however often it was due meanwhile). Without a hold it is always given at once.
class HeldNotice {
public:
    HeldNotice(QObject* part, std::function<void()> notice) : m_part(part), m_notice(std::move(notice)) { }
    HeldNotice(const HeldNotice&) = delete;
    HeldNotice& operator=(const HeldNotice&) = delete;

    void attach(OffScreenHold& hold);
    void operator()();
    bool due() const { return m_due; }

private:
    void release();

    QObject* m_part;
    std::function<void()> m_notice;
    QPointer<OffScreenHold> m_hold;
    bool m_due = false;
};

} // namespace larkspan
