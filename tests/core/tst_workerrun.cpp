/*
 * Hands a vector of a thousand shared values to FreeOnWorker, waits until the expected ones are
 * destroyed, then checks the count and thread that each destructor recorded.
 */
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/WorkerRun.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

// A big value handed over to be freed goes on another thread, whole and
// once; what the caller still shares of it lives on with the caller.
class TestWorkerRun : public QObject
{
    Q_OBJECT

    // Tells where and how often it was destroyed.
    struct Watched
    {
        Watched(std::atomic<int> *d, std::atomic<Qt::HANDLE> *o) : destroyed(d), on(o) {}
        std::atomic<int> *destroyed;
        std::atomic<Qt::HANDLE> *on;
        ~Watched()
        {
            // The thread is stored before the count goes up, so once the waiting test sees a
            // count, the thread id is already there to read.
            on->store(QThread::currentThreadId());
            destroyed->fetch_add(1);
        }
    };

  private slots:
    void freedOnAnotherThreadUnlessStillShared_data()
    {
        QTest::addColumn<bool>("callerKeepsOne");
        QTest::newRow("the caller holds nothing") << false;
        QTest::newRow("the caller still holds one") << true;
    }

    void freedOnAnotherThreadUnlessStillShared()
    {
        QFETCH(bool, callerKeepsOne);
        constexpr int Count = 1000;
        // Atomics can't be copied or moved, so both vectors get their full size at once; the
        // values also keep pointers into them.
        std::vector<std::atomic<int>> destroyed(Count);
        std::vector<std::atomic<Qt::HANDLE>> on(Count);
        std::vector<std::shared_ptr<Watched>> values;
        for (int i = 0; i < Count; ++i)
            values.push_back(std::make_shared<Watched>(&destroyed[size_t(i)], &on[size_t(i)]));
        std::shared_ptr<Watched> kept = callerKeepsOne ? values.back() : nullptr;

        FreeOnWorker(std::move(values));

        // The kept value is the last one, so leaving out the final index skips just that.
        const int freed = callerKeepsOne ? Count - 1 : Count;
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (int i = 0; i < freed; ++i)
                    if (destroyed[size_t(i)].load() == 0)
                        return false;
                return true;
            },
            20000));
        for (int i = 0; i < freed; ++i) {
            QCOMPARE(destroyed[size_t(i)].load(), 1);
            QVERIFY2(on[size_t(i)].load() != QThread::currentThreadId(), "freed on the caller's thread");
        }
        if (callerKeepsOne) {
            QCOMPARE(destroyed.back().load(), 0);
            // This drops the last reference, so the destructor runs here, before the next line
            // reads the count.
            kept.reset();
            QCOMPARE(destroyed.back().load(), 1);
        }
    }
};

VELMORA_TEST_MAIN(TestWorkerRun)
#include "tst_workerrun.moc"
