// The compression kernels below the hashing interface: the block function's length counter
// and sum where they carry from word to word, which only messages of 2^61 bytes and more
// reach through the interface, checked for every kernel the processor can run; and the
// default choice among the kernels from fixed timings.
#include <gost12_kernel.h>

#include <QtTest>

#include <cstring>
#include <random>
#include <vector>

namespace
{

using gost12::detail::KernelOps;
using State = std::vector<std::uint64_t>;

// Every kernel built in that the processor can run, by name.
QList<QByteArray> kernelNames()
{
    QList<QByteArray> names;
    for (const gost12::detail::KernelEntry &k : gost12::detail::kernel_table)
        if (k.supported())
            names << k.name;
    return names;
}

// a += b mod 2^512, in 32-bit pieces so as not to share the kernels' helpers.
void addWide(std::uint64_t a[8], const std::uint64_t b[8])
{
    std::uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t low = (a[i] & 0xffffffff) + (b[i] & 0xffffffff) + carry;
        const std::uint64_t high = (a[i] >> 32) + (b[i] >> 32) + (low >> 32);
        a[i] = (high << 32) | (low & 0xffffffff);
        carry = high >> 32;
    }
}

State words(std::initializer_list<std::uint64_t> list)
{
    return State(list);
}

State randomWords(std::mt19937_64 &rng)
{
    State s(8);
    for (std::uint64_t &w : s)
        w = rng();
    return s;
}

} // namespace

class TestGost12Kernels : public QObject
{
    Q_OBJECT

private slots:
    void blocksKeepCountAndSum_data();
    void blocksKeepCountAndSum();
    void fastestTimingIsChosen_data();
    void fastestTimingIsChosen();
};

void TestGost12Kernels::blocksKeepCountAndSum_data()
{
    QTest::addColumn<QByteArray>("kernel");
    QTest::addColumn<State>("n");
    QTest::addColumn<State>("sigma");
    QTest::addColumn<int>("blocks");

    const std::uint64_t ones = ~std::uint64_t(0);
    std::mt19937_64 rng(34112012);
    const State zero(8, 0);
    for (const QByteArray &kernel : kernelNames()) {
        const State random = randomWords(rng);
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow((kernel + '/' + name).constData());
        };
        row("zero state, no blocks") << kernel << zero << zero << 0;
        row("zero state") << kernel << zero << zero << 5;
        row("random state") << kernel << random << randomWords(rng) << 5;
        // N passes 2^64 after the second block.
        row("N carries into the second word")
            << kernel << words({ ones - 2 * 512 + 1, 7, 0, 0, 0, 0, 0, 0 }) << random << 5;
        // The first block takes N from 2^512 - 512 to zero.
        row("N carries through every word")
            << kernel << words({ ones - 511, ones, ones, ones, ones, ones, ones, ones }) << random << 3;
        // Every byte of the message is odd, so adding the first block carries through all words.
        row("sigma carries through every word") << kernel << random << State(8, ones) << 4;
    }
}

void TestGost12Kernels::blocksKeepCountAndSum()
{
    QFETCH(QByteArray, kernel);
    QFETCH(State, n);
    QFETCH(State, sigma);
    QFETCH(int, blocks);
    const gost12::detail::KernelEntry *entry = gost12::detail::find_kernel(kernel.constData());
    QVERIFY(entry);
    const KernelOps *ops = entry->ops;

    std::mt19937_64 rng(20120101);
    std::vector<unsigned char> data(std::size_t(blocks) * 64 + 1);
    for (unsigned char &b : data)
        b = static_cast<unsigned char>(rng() | 1);
    // Unaligned on purpose.
    const unsigned char *message = data.data() + 1;
    const State h = randomWords(rng);

    // The expectation: one compression per block by the portable kernel, and the count and
    // sum kept here.
    State wantH = h, wantN = n, wantSigma = sigma;
    const std::uint64_t bits[8] = { 512, 0, 0, 0, 0, 0, 0, 0 };
    for (int b = 0; b < blocks; ++b) {
        std::uint64_t m[8];
        std::memcpy(m, message + 64 * b, 64);
        gost12::detail::portable_kernel.compress(wantH.data(), wantN.data(), m);
        addWide(wantN.data(), bits);
        addWide(wantSigma.data(), m);
    }

    State gotH = h, gotN = n, gotSigma = sigma;
    ops->blocks(gotH.data(), gotN.data(), gotSigma.data(), message, std::size_t(blocks));
    QCOMPARE(gotN, wantN);
    QCOMPARE(gotSigma, wantSigma);
    QCOMPARE(gotH, wantH);
}

void TestGost12Kernels::fastestTimingIsChosen_data()
{
    QTest::addColumn<QVector<double>>("seconds");
    QTest::addColumn<QVector<bool>>("runs");
    QTest::addColumn<int>("chosen");

    const QVector<bool> all { true, true, true };
    QTest::newRow("first fastest") << QVector<double> { 1, 2, 3 } << all << 0;
    QTest::newRow("middle fastest") << QVector<double> { 3, 1, 2 } << all << 1;
    QTest::newRow("last fastest") << QVector<double> { 2, 3, 1 } << all << 2;
    QTest::newRow("slowest first, fastest last") << QVector<double> { 9e-6, 5e-6, 4e-6 } << all << 2;
    QTest::newRow("tie: the first of the fastest") << QVector<double> { 3, 1, 1 } << all << 1;
    QTest::newRow("all equal: the portable one") << QVector<double> { 2, 2, 2 } << all << 0;
    QTest::newRow("a faster kernel that does not run")
        << QVector<double> { 3, 1, 2 } << QVector<bool> { true, false, true } << 2;
    QTest::newRow("none other runs") << QVector<double> { 3, 1, 2 } << QVector<bool> { true, false, false }
                                     << 0;
    QTest::newRow("one kernel only") << QVector<double> { 5 } << QVector<bool> { true } << 0;
}

void TestGost12Kernels::fastestTimingIsChosen()
{
    QFETCH(QVector<double>, seconds);
    QFETCH(QVector<bool>, runs);
    QFETCH(int, chosen);
    QCOMPARE(runs.size(), seconds.size());
    bool runsArray[8] = {};
    std::copy(runs.begin(), runs.end(), runsArray);
    QCOMPARE(int(gost12::detail::fastest_kernel(seconds.constData(), runsArray, std::size_t(seconds.size()))),
        chosen);
}

QTEST_GUILESS_MAIN(TestGost12Kernels)
#include "tst_gost12_kernels.moc"
