#include "platform/PlatformSerialPortLook.h"

#include "platform/PlatformSerialPorts.h"

#include <QMetaObject>
#include <QThreadPool>

#include <mutex>

// Shared with the running look: the look posts its result only while the
// object is alive, under the lock the object's end takes.
struct PlatformSerialPortLook::Owner
{
    std::mutex mutex;
    PlatformSerialPortLook *look = nullptr;
};

PlatformSerialPortLook::PlatformSerialPortLook(QObject *parent) : QObject(parent), m_owner(std::make_shared<Owner>())
{
    m_owner->look = this;
}

PlatformSerialPortLook::~PlatformSerialPortLook()
{
    std::lock_guard<std::mutex> lock(m_owner->mutex);
    m_owner->look = nullptr;
}

bool PlatformSerialPortLook::start()
{
    if (m_running)
        return false;
    m_running = true;
    QThreadPool::globalInstance()->start([owner = m_owner] {
        QList<int> numbers;
        for (const PlatformSerialPort &p : PlatformSerialPorts::ports())
            numbers << p.number;
        std::lock_guard<std::mutex> lock(owner->mutex);
        // Posted while the object is alive: an event still queued when it is
        // deleted goes with it.
        if (PlatformSerialPortLook *look = owner->look)
            QMetaObject::invokeMethod(
                look,
                [look, numbers] {
                    look->m_running = false;
                    emit look->found(numbers);
                },
                Qt::QueuedConnection);
    });
    return true;
}
