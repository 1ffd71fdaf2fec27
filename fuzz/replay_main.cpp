// Without libFuzzer (GCC builds): replays the seeds and a fixed number of
// pseudo-random mutations of them (deterministic) through the fuzz entry.
//   fuzz_<target> [mutations] [corpus dir]     fuzz_<target> --write-seeds DIR
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The target's own seeds (beside its entry point).
QList<QByteArray> fuzzSeeds();

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--write-seeds") {
        QDir().mkpath(argv[2]);
        int i = 0;
        for (const QByteArray& s : fuzzSeeds()) {
            QFile f(QDir(argv[2]).filePath(QStringLiteral("seed%1").arg(i++)));
            if (f.open(QIODevice::WriteOnly))
                f.write(s);
        }
        return 0;
    }
    const long mutations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    QList<QByteArray> seeds = fuzzSeeds();
    if (argc > 2) {
        for (const QString& name : QDir(argv[2]).entryList(QDir::Files)) {
            QFile f(QDir(argv[2]).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                seeds << f.readAll();
        }
    }
    auto run = [](const QByteArray& b) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
    };
    for (const QByteArray& s : seeds)
        run(s);
    std::mt19937 rng(20261217);
    for (long n = 0; n < mutations; ++n) {
        QByteArray b = seeds[int(rng() % seeds.size())];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const auto pos = b.isEmpty() ? 0 : qsizetype(rng() % b.size());
            switch (rng() % 5) {
            case 0: if (!b.isEmpty()) b[pos] = char(rng()); break;           // flip a byte
            case 1: b.insert(pos, char(rng())); break;                        // insert a byte
            case 2: if (!b.isEmpty()) b.remove(pos, 1 + rng() % 8); break;   // cut bytes
            case 3: b.truncate(pos); break;                                   // short block
            case 4: if (b.size() >= pos + 4) { b[pos] = '\xff'; b[pos + 1] = '\xff'; b[pos + 2] = '\xff'; b[pos + 3] = char(rng() % 0x80); } break;  // huge length
            }
        }
        run(b);
    }
    std::printf("%s: %lld inputs replayed\n", argv[0], static_cast<long long>(seeds.size() + mutations));
    return 0;
}
