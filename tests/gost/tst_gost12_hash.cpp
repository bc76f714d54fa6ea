// The digest itself: reference vectors, and every kernel against libgcrypt's Stribog-256
// over all short lengths, long random lengths, random chunkings and unaligned input.
#include "gcryptoracle.h"
#include "kernelprobe.h"

#include <gost12_kernels.hpp>

#include <QtTest>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Checks the library's digests against fixed vectors and libgcrypt, and checks which kernels it
// offers, accepts and picks. Each data function for the digest tests adds rows per available
// kernel; the matching test forces that kernel with set_kernel, then compares hash() or a Hasher
// with the expected digest. The forced kernel is state of the whole process, so cleanup() resets
// it between runs. Random tests derive their generators from testSeed() plus a different constant
// each, so one seed replays them. The choice at first use needs a fresh process and is read from a
// child's output.
Q_DECLARE_METATYPE(gost12::Kernel)

namespace
{

// Returns raw bytes, as gcryptStribog256 does, so the two compare directly; tests with hex vectors
// apply toHex() themselves.
QByteArray ourDigest(const void *data, std::size_t size)
{
    QByteArray digest(int(gost12::digest_size), '\0');
    gost12::hash(data, size, reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

// Seeded from GOST12_TEST_SEED when set, so that a failure can be replayed.
std::uint64_t testSeed()
{
    // The static is initialised once, so the environment is read at the first call and later calls
    // agree. The text is parsed as decimal; an unset, empty or malformed value leaves ok false and
    // gives the fixed default.
    static const std::uint64_t seed = [] {
        bool ok = false;
        const std::uint64_t fromEnv = qEnvironmentVariable("GOST12_TEST_SEED").toULongLong(&ok);
        return ok ? fromEnv : std::uint64_t(20120101);
    }();
    return seed;
}

// Takes one draw per byte and keeps its low 8 bits. Contents therefore depend on the draws made
// before: an extra use of rng ahead of a call changes the data a given seed produces.
std::vector<unsigned char> randomBytes(std::size_t size, std::mt19937_64 &rng)
{
    std::vector<unsigned char> bytes(size);
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

// One row per kernel the processor can run.
void addKernelRows()
{
    // The column must exist before rows are added, and its type needs the metatype declaration at
    // the top. Rows come from available_kernels(), so a test that fetches one can require
    // set_kernel to succeed.
    QTest::addColumn<gost12::Kernel>("kernel");
    for (gost12::Kernel kernel : gost12::available_kernels())
        QTest::newRow(gost12::kernel_name(kernel)) << kernel;
}

// AVX as the processor reports it and the system has enabled it, asked independently of
// the library.
bool processorRunsAvx()
{
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool avx = ecx & (1u << 28), osxsave = ecx & (1u << 27);
    // OSXSAVE has to be checked before xgetbv, which is an illegal instruction when the system has
    // not enabled it.
    if (!avx || !osxsave)
        return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    // Bits 1 and 2 of XCR0 say that the system saves the SSE and AVX registers; both are needed. A
    // value of 7 gives 6 and passes, while 3 gives 2 and fails.
    return (xcr0 & 6) == 6;
#else
    return false;
#endif
}

// AVX-512 F, BW and VBMI and GFNI as the processor reports them, with the system saving the
// vector and mask registers, asked independently of the library.
bool processorRunsGfni()
{
#if defined(__x86_64__)
    // Besides requiring AVX, this establishes that OSXSAVE is set, which the xgetbv below depends
    // on.
    if (!processorRunsAvx())
        return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool f = ebx & (1u << 16), bw = ebx & (1u << 30), vbmi = ecx & (1u << 1), gfni = ecx & (1u << 8);
    if (!f || !bw || !vbmi || !gfni)
        return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    // Adds bits 5, 6 and 7 (mask registers, upper halves of the low ZMM registers, the high ZMM
    // registers) to the SSE and AVX bits. A system that saves only up to AVX has 7, which gives 6
    // here and fails.
    return (xcr0 & 0xe6) == 0xe6;
#else
    return false;
#endif
}

// Failure text with the seed in decimal, the form testSeed() accepts back from the environment.
QString where(std::size_t size)
{
    return QStringLiteral("length %1, seed %2").arg(size).arg(testSeed());
}

} // namespace

class TestGost12Hash : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also when a failed check
    // returned early, so a forced kernel does not leak into the next one.
    void cleanup() { gost12::reset_kernel(); }

    void portableKernelIsAlwaysAvailable();
    void unknownKernelIsRefused();
    void avxKernelsOnlyWhereTheProcessorRunsThem();
    void gfniKernelOnlyWhereTheProcessorRunsIt();
    void defaultChoiceAtFirstUse_data();
    void defaultChoiceAtFirstUse();
    void referenceVectors_data();
    void referenceVectors();
    void oracleAgreesWithReferenceVectors();
    void everyLengthUpTo2048_data() { addKernelRows(); }
    void everyLengthUpTo2048();
    void longRandomLengths_data() { addKernelRows(); }
    void longRandomLengths();
    void randomChunkings_data() { addKernelRows(); }
    void randomChunkings();
    void unalignedInput_data() { addKernelRows(); }
    void unalignedInput();
    void hasherCanBeReused();
    void threadsHashIndependently();
};

void TestGost12Hash::portableKernelIsAlwaysAvailable()
{
    const std::vector<gost12::Kernel> kernels = gost12::available_kernels();
    QVERIFY(!kernels.empty());
    QCOMPARE(kernels.front(), gost12::Kernel::Portable);
    QVERIFY(gost12::set_kernel(gost12::Kernel::Portable));
    QCOMPARE(gost12::active_kernel(), gost12::Kernel::Portable);
    QCOMPARE(QByteArray(gost12::kernel_name(gost12::Kernel::Portable)), QByteArray("portable"));
}

void TestGost12Hash::unknownKernelIsRefused()
{
    // Sets a known kernel first, so that the last check can tell that the refused call left the
    // selection alone.
    QVERIFY(gost12::set_kernel(gost12::Kernel::Portable));
    QVERIFY(!gost12::set_kernel(static_cast<gost12::Kernel>(1000)));
    QCOMPARE(gost12::active_kernel(), gost12::Kernel::Portable);
}

void TestGost12Hash::avxKernelsOnlyWhereTheProcessorRunsThem()
{
    if (QByteArray(gost12::kernel_name(gost12::Kernel::Avx)) != "avx")
        QSKIP("the library is built without the AVX kernels here");
    QCOMPARE(QByteArray(gost12::kernel_name(gost12::Kernel::AvxSplit)), QByteArray("avx-split"));
    const std::vector<gost12::Kernel> kernels = gost12::available_kernels();
    for (gost12::Kernel kernel : { gost12::Kernel::Avx, gost12::Kernel::AvxSplit }) {
        const bool offered = std::find(kernels.begin(), kernels.end(), kernel) != kernels.end();
        // Compared for equality, so it fails both when a kernel is offered that the processor
        // cannot run and when a usable one is missing.
        QCOMPARE(offered, processorRunsAvx());
        QCOMPARE(gost12::set_kernel(kernel), offered);
    }
    // The default is one of them, whichever was timed fastest.
    gost12::reset_kernel();
    QVERIFY(std::find(kernels.begin(), kernels.end(), gost12::active_kernel()) != kernels.end());
}

void TestGost12Hash::gfniKernelOnlyWhereTheProcessorRunsIt()
{
    if (QByteArray(gost12::kernel_name(gost12::Kernel::Gfni)) != "gfni")
        QSKIP("the library is built without the GFNI kernel here");
    const std::vector<gost12::Kernel> kernels = gost12::available_kernels();
    const bool offered = std::find(kernels.begin(), kernels.end(), gost12::Kernel::Gfni) != kernels.end();
    QCOMPARE(offered, processorRunsGfni());
    // set_kernel must accept the kernel exactly when it is listed, so a refusal is the right
    // result on a processor without it.
    QCOMPARE(gost12::set_kernel(gost12::Kernel::Gfni), offered);
}

// The choice is made once per process, so each case runs in a process of its own: the probe
// starts several threads that hash at once as the first hashers of the process.
void TestGost12Hash::defaultChoiceAtFirstUse_data()
{
    // A null setting means the variable is absent from the child's environment; an empty but
    // non-null one means it is set to nothing. A null expected value accepts any available kernel.
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("not set") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("unknown name") << QByteArray("fastest") << QByteArray();
    for (gost12::Kernel kernel : gost12::available_kernels()) {
        const QByteArray name(gost12::kernel_name(kernel));
        QTest::newRow(("forced " + name).constData()) << name << name;
    }
    // A kernel the processor cannot run is never taken, even when named.
    if (!processorRunsAvx() && QByteArray(gost12::kernel_name(gost12::Kernel::AvxSplit)) == "avx-split")
        QTest::newRow("forced avx-split without AVX") << QByteArray("avx-split") << QByteArray();
    // The expected value is null, yet the row still rules out gfni: the chosen name must be among
    // the available kernels, and gfni is not one of them here.
    if (!processorRunsGfni() && QByteArray(gost12::kernel_name(gost12::Kernel::Gfni)) == "gfni")
        QTest::newRow("forced gfni without AVX-512 and GFNI") << QByteArray("gfni") << QByteArray();
}

void TestGost12Hash::defaultChoiceAtFirstUse()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, expected);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Drops a value inherited from the run of the tests themselves, which would otherwise decide
    // the "not set" row.
    environment.remove(QStringLiteral("GOST12_KERNEL"));
    if (!setting.isNull())
        environment.insert(QStringLiteral("GOST12_KERNEL"), QString::fromLatin1(setting));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(GOST12_KERNEL_PROBE), QStringList());
    // Also false when the program could not be started, in which case errorString() tells why.
    QVERIFY2(probe.waitForFinished(60000), qPrintable(probe.errorString()));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);

    QList<QByteArray> available;
    for (gost12::Kernel kernel : gost12::available_kernels())
        available << gost12::kernel_name(kernel);
    const QByteArray message = kernelProbeMessage();
    const QByteArray digest = gcryptStribog256(message.constData(), std::size_t(message.size())).toHex();
    // Without trimmed() the newline after the last line would add an empty ninth element and the
    // count would not match.
    const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), kernelProbeThreads);
    const QByteArray chosen = lines.front().split(' ').front();
    QVERIFY2(available.contains(chosen), chosen.constData());
    if (!expected.isNull())
        QCOMPARE(chosen, expected);
    // Every thread must report the same kernel as the first and the right digest, so threads
    // racing for the first use have to settle on one choice. toHex() gives lowercase, as the probe
    // prints.
    for (const QByteArray &line : lines)
        QCOMPARE(line, chosen + ' ' + digest);
}

void TestGost12Hash::referenceVectors_data()
{
    QTest::addColumn<gost12::Kernel>("kernel");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");

    // 63 bytes, one short of a block; the second message has 72, a full block and 8 bytes more.
    const QByteArray m1("012345678901234567890123456789012345678901234567890123456789012");
    const QByteArray m2
        = QByteArray::fromHex("d1e520e2e5f2f0e82c20d1f2f0e8e1eee6e820e2edf3f6e82c20e2e5fef2fa20f120eceef0ff20"
                              "f1f2f0e5ebe0ece820ede020f5f0e0e1f0fbff20efebfaeafb20c8e3eef0e5e2fb");
    for (gost12::Kernel kernel : gost12::available_kernels()) {
        const QByteArray name(gost12::kernel_name(kernel));
        QTest::newRow((name + "/empty").constData())
            << kernel << QByteArray()
            << QByteArray("3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");
        QTest::newRow((name + "/M1").constData())
            << kernel << m1 << QByteArray("9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500");
        QTest::newRow((name + "/M2").constData())
            << kernel << m2 << QByteArray("9dd2fe4e90409e5da87f53976d7405b0c0cac628fc669a741d50063c557e8f50");
    }
}

void TestGost12Hash::referenceVectors()
{
    QFETCH(gost12::Kernel, kernel);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QVERIFY(gost12::set_kernel(kernel));

    QCOMPARE(ourDigest(message.constData(), std::size_t(message.size())).toHex(), digest);

    // Byte by byte through the incremental interface.
    gost12::Hasher hasher;
    // For the empty message the loop does not run, so final() is also tested with no update()
    // before it.
    for (char c : message)
        hasher.update(&c, 1);
    unsigned char out[gost12::digest_size];
    hasher.final(out);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), sizeof out).toHex(), digest);
}

// The differential tests rely on libgcrypt printing digests in the lists' byte order.
void TestGost12Hash::oracleAgreesWithReferenceVectors()
{
    const QByteArray m1("012345678901234567890123456789012345678901234567890123456789012");
    QCOMPARE(gcryptStribog256("", 0).toHex(),
        QByteArray("3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb"));
    QCOMPARE(gcryptStribog256(m1.constData(), std::size_t(m1.size())).toHex(),
        QByteArray("9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"));
}

void TestGost12Hash::everyLengthUpTo2048()
{
    QFETCH(gost12::Kernel, kernel);
    QVERIFY(gost12::set_kernel(kernel));

    // Random bytes, and the two constant fills whose sums carry through every word.
    std::mt19937_64 rng(testSeed());
    // The sizes below are prefixes of these 2048 bytes (32 blocks), so every remainder of the
    // 64-byte block is met after 0 to 31 full blocks.
    const std::vector<unsigned char> fills[] = { randomBytes(2048, rng),
        std::vector<unsigned char>(2048, 0x00), std::vector<unsigned char>(2048, 0xff) };
    for (const std::vector<unsigned char> &data : fills) {
        for (std::size_t size = 0; size <= data.size(); ++size) {
            const QByteArray expected = gcryptStribog256(data.data(), size);
            const QByteArray actual = ourDigest(data.data(), size);
            // Tested by hand so that the message is built only on a mismatch, not for each of the
            // 2049 lengths per fill. The first byte in it tells the constant fills apart: 0 or
            // 255.
            if (actual != expected)
                QFAIL(qPrintable(
                    QStringLiteral("%1 (first byte %2): got %3, expected %4")
                        .arg(where(size))
                        .arg(size ? data[0] : 0)
                        .arg(QString::fromLatin1(actual.toHex()), QString::fromLatin1(expected.toHex()))));
        }
    }
}

void TestGost12Hash::longRandomLengths()
{
    QFETCH(gost12::Kernel, kernel);
    QVERIFY(gost12::set_kernel(kernel));

    std::mt19937_64 rng(testSeed() + 1);
    const std::size_t maxSize = 4 << 20;
    const std::vector<unsigned char> data = randomBytes(maxSize, rng);
    // The whole 4 MiB, then 1 MiB, which is a multiple of the block, with one byte less and one
    // more.
    std::vector<std::size_t> sizes = { maxSize, (1 << 20) - 1, 1 << 20, (1 << 20) + 1 };
    for (int i = 0; i < 8; ++i)
        sizes.push_back(std::size_t(rng() % maxSize));
    for (std::size_t size : sizes)
        QVERIFY2(
            ourDigest(data.data(), size) == gcryptStribog256(data.data(), size), qPrintable(where(size)));
}

void TestGost12Hash::randomChunkings()
{
    QFETCH(gost12::Kernel, kernel);
    QVERIFY(gost12::set_kernel(kernel));

    std::mt19937_64 rng(testSeed() + 2);
    const std::vector<unsigned char> data = randomBytes(1 << 20, rng);
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t size = trial < 50 ? std::size_t(rng() % 65536) : std::size_t(rng() % data.size());
        const std::size_t start = std::size_t(rng() % 64);
        // Clamped because start is added after the size was drawn: start 63 with size 1048575
        // would end 62 bytes past the buffer. The digest is therefore compared over end - start,
        // not size. A drawn size of 0 hashes an empty message.
        const std::size_t end = std::min(start + size, data.size());

        // Mostly chunks around a block, some empty ones, now and then a large one.
        gost12::Hasher hasher;
        QString chunks;
        for (std::size_t at = start; at < end;) {
            std::size_t chunk;
            switch (rng() % 8) {
            case 0:
                chunk = 0;
                break;
            case 1:
                chunk = std::size_t(rng() % 8192);
                break;
            default:
                // 0 to 129 bytes, so a chunk can fall short of a block, fill it, or span two
                // blocks and a byte.
                chunk = std::size_t(rng() % 130);
                break;
            }
            chunk = std::min(chunk, end - at);
            hasher.update(data.data() + at, chunk);
            // Stops the list at about 200 characters; the seed in the message replays the rest.
            if (chunks.size() < 200)
                chunks += QString::number(chunk) + QLatin1Char(' ');
            at += chunk;
        }
        unsigned char out[gost12::digest_size];
        hasher.final(out);
        QVERIFY2(QByteArray(reinterpret_cast<char *>(out), sizeof out)
                == gcryptStribog256(data.data() + start, end - start),
            qPrintable(QStringLiteral("%1 from offset %2, chunks %3")
                           .arg(where(end - start))
                           .arg(start)
                           .arg(chunks)));
    }
}

void TestGost12Hash::unalignedInput()
{
    QFETCH(gost12::Kernel, kernel);
    QVERIFY(gost12::set_kernel(kernel));

    std::mt19937_64 rng(testSeed() + 3);
    const std::vector<unsigned char> message = randomBytes(4096 + 77, rng);
    const QByteArray expected = gcryptStribog256(message.data(), message.size());
    // The same bytes at every offset within a cache line, in one piece and split.
    std::vector<unsigned char> buffer(message.size() + 128);
    // 64 consecutive offsets cover every position within a cache line, wherever the allocation
    // starts. The 128 spare bytes leave room for the largest shift, 63.
    for (std::size_t offset = 0; offset < 64; ++offset) {
        std::copy(message.begin(), message.end(), buffer.begin() + std::ptrdiff_t(offset));
        const unsigned char *p = buffer.data() + offset;
        QVERIFY2(
            ourDigest(p, message.size()) == expected, qPrintable(QStringLiteral("offset %1").arg(offset)));

        gost12::Hasher hasher;
        // The first piece grows from 1 byte to 64, a full block at offset 63, so the rest meets
        // every possible fill of the hasher's buffer.
        hasher.update(p, offset + 1);
        hasher.update(p + offset + 1, message.size() - offset - 1);
        unsigned char out[gost12::digest_size];
        hasher.final(out);
        QVERIFY2(QByteArray(reinterpret_cast<char *>(out), sizeof out) == expected,
            qPrintable(QStringLiteral("offset %1, split after %2").arg(offset).arg(offset + 1)));
    }
}

void TestGost12Hash::hasherCanBeReused()
{
    const QByteArray a("first message, longer than one block of sixty-four bytes........");
    const QByteArray b("second");
    gost12::Hasher hasher;
    unsigned char out[gost12::digest_size];

    hasher.update(a.constData(), std::size_t(a.size()));
    hasher.final(out);
    QCOMPARE(
        QByteArray(reinterpret_cast<char *>(out), sizeof out), gcryptStribog256(a.constData(), a.size()));

    // Needed between messages. The second is shorter than the first, so bytes, length or sum left
    // over from the first would show in its digest.
    hasher.init();
    hasher.update(b.constData(), std::size_t(b.size()));
    hasher.final(out);
    QCOMPARE(
        QByteArray(reinterpret_cast<char *>(out), sizeof out), gcryptStribog256(b.constData(), b.size()));
}

void TestGost12Hash::threadsHashIndependently()
{
    const int threadCount = 8;
    std::vector<std::vector<unsigned char>> inputs;
    std::vector<QByteArray> expected;
    std::mt19937_64 rng(testSeed() + 4);
    for (int i = 0; i < threadCount; ++i) {
        // Lengths run from 100000 to 107091, all different. Inputs and digests are complete before
        // any thread starts, since the threads read these vectors by reference and push_back may
        // move their elements.
        inputs.push_back(randomBytes(100000 + std::size_t(i) * 1013, rng));
        expected.push_back(gcryptStribog256(inputs.back().data(), inputs.back().size()));
    }

    // Each thread writes only its own element, so no lock is needed. That holds for int but not
    // for std::vector<bool>, which packs neighbours into one word.
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // i is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                // Odd chunks keep every hasher's buffer busy while the others run.
                gost12::Hasher hasher;
                const std::vector<unsigned char> &in = inputs[std::size_t(i)];
                // 999 is 15 blocks and 39 bytes, so the buffer is left partly filled at changing
                // levels. For 100000 bytes the last chunk starts at 99900 and has 100.
                for (std::size_t at = 0; at < in.size(); at += 999)
                    hasher.update(in.data() + at, std::min<std::size_t>(999, in.size() - at));
                unsigned char out[gost12::digest_size];
                hasher.final(out);
                if (QByteArray(reinterpret_cast<char *>(out), sizeof out) != expected[std::size_t(i)])
                    ++mismatches[std::size_t(i)];
            }
        });
    }
    // All joins come before the checks: a failing QVERIFY2 returns at once, and destroying a
    // thread not yet joined would end the process. Joining also makes the counts visible here.
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < threadCount; ++i)
        QVERIFY2(mismatches[std::size_t(i)] == 0, qPrintable(QStringLiteral("thread %1").arg(i)));
}

QTEST_GUILESS_MAIN(TestGost12Hash)
#include "tst_gost12_hash.moc"
