#pragma once

#include "platform/KeyStore.h"

#include <functional>
#include <future>

namespace larkspan {

// A key store whose look-up of one item starts at once, on a thread of its own, so that a slow
// store (the Secret Service over the session bus, with its session set up) answers while the
// program does other things. The first look-up of that item takes the answer given then; every
// other call goes to the store as it is made, each after the early look-up has ended, so the
// store never sees two calls at once. The store must outlive this one.
class KeyStoreAhead final : public KeyStore {
public:
    // `whenLookedUp`, when given, is called with the early look-up's result on its thread as soon
    // as it is in.
    KeyStoreAhead(KeyStore& store, const QString& service, const QString& account,
                  std::function<void(const Result&)> whenLookedUp = {});
    // Waits for the early look-up when it was never taken.
    ~KeyStoreAhead() override;
    KeyStoreAhead(const KeyStoreAhead&) = delete;
    KeyStoreAhead& operator=(const KeyStoreAhead&) = delete;

    QString name() const override;
    Result lookup(const QString& service, const QString& account) override;
    Result store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& secret) override;

private:
    void settle();

    KeyStore& m_store;
    QString m_service;
    QString m_account;
    std::future<Result> m_early;
    bool m_taken = false;
};

} // namespace larkspan
