#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace station {

// The thread that owns the database connection (the program's main thread): the requests, answered on the
// HTTP library's threads, hand it their work one piece at a time and wait for it.
class DbThread : public QObject
{
public:
    // Runs `work` on the database's thread and waits for it; its exception comes back here.
    template <class F> auto run(F &&work) -> decltype(work())
    {
        using R = decltype(work());
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> done = promise->get_future();
        QMetaObject::invokeMethod(this, [promise, w = std::forward<F>(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    w();
                    promise->set_value();
                } else {
                    promise->set_value(w());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }, Qt::QueuedConnection);
        return done.get();
    }
};

} // namespace station
