// Built and run by scripts/sanitize.sh with the ThreadSanitizer settings of the
// test run: a plain counter raced by a QThread body and the main thread must be
// reported. If it is not, the settings (or a suppression) hide our own races.
#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace
{
int counter = 0;

class Racer : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 100000; ++i)
            ++counter;
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Racer racer;
    racer.start();
    for (int i = 0; i < 100000; ++i)
        ++counter;
    racer.wait();
    printf("%d\n", counter);
    return 0;
}
