#pragma once

#include <QMetaObject>
#include <QObject>

#include <type_traits>

// Refusal of an empty handler, written to the program's log.
void ReportRefusedHandler(const QObject *sender);

// True when a helper was given a handler; an empty one is reported, and the
// helper leaves its control or timer unconnected.
template <typename Handler> bool HandlerGiven(const QObject *owner, Handler handler)
{
    static_assert(!std::is_null_pointer_v<Handler>, "a handler is required");
    if (handler != nullptr)
        return true;
    ReportRefusedHandler(owner);
    return false;
}

// Connects `signal` of `sender` to the member `handler` of `receiver`, as the
// helpers that build a screen's buttons and timers do with the handler they
// are given. An empty handler is refused: Qt would take it and crash at the
// first click or tick. A literal nullptr does not compile; an empty member
// pointer handed on at run time is reported and left unconnected.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection ConnectHandler(const Sender *sender, Signal signal, const Receiver *receiver,
                                       Handler handler)
{
    static_assert(std::is_member_function_pointer_v<Handler>, "a member function of the receiver is expected");
    if (!HandlerGiven(sender, handler))
        return {};
    return QObject::connect(sender, signal, receiver, handler);
}
