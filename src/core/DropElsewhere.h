#pragma once

// Big values (a centre's member list, a grid's rows, a merge's leftovers) are
// let go of on a thread of their own: freeing 200,000 records is work the
// screens need not wait for. After a big drop the freed pages go back to the
// system, so that the next big list does not come on top of them.

#include "platform/PlatformMemory.h"

#include <QThread>

#include <tuple>
#include <utility>

// From this many entries a drop is big.
constexpr qsizetype BigDropEntries = 10000;

template <typename... Values> void DropElsewhere(bool big, Values &&...values)
{
    QThread *drop = QThread::create([big, held = std::make_tuple(std::move(values)...)]() mutable {
        std::apply([](auto &...value) { ((value = {}), ...); }, held);
        if (big)
            ReturnFreedMemory();
    });
    QObject::connect(drop, &QThread::finished, drop, &QObject::deleteLater);
    drop->start(QThread::LowPriority);
}
