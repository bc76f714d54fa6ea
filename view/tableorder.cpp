#include "view/tableorder.h"
#include "engine/utf8.h"

#include "engine/listloader.h"
#include "view/vertablemodel.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

bool cellLess(
    const QVariant &leftKey, const QVariant &leftText, const QVariant &rightKey, const QVariant &rightText)
{
    const bool leftHasKey = leftKey.userType() == QMetaType::Int;
    const bool rightHasKey = rightKey.userType() == QMetaType::Int;
    if (leftHasKey)
        return rightHasKey && leftKey.toInt() < rightKey.toInt();
    if (rightHasKey)
        return true;
    return displayLess(leftText, rightText);
}

bool displayLess(const QVariant &left, const QVariant &right)
{
    if (!left.isValid())
        return false;
    if (!right.isValid())
        return true;
    return left.toString().compare(right.toString(), Qt::CaseSensitive) < 0;
}

uint8_t statusKind(const IFI *record)
{
    if (!record)
        return KindNoRecord;
    const int32_t state = record->state.load();
    return state >= StateNotVerified && state <= StateError ? uint8_t(state) : uint8_t(KindOtherCode);
}

std::array<uint8_t, StatusKinds> statusRanks()
{
    // What the model shows for each kind: its sort key and its display value.
    std::array<QVariant, StatusKinds> keys, texts;
    for (int kind = 0; kind < KindNoRecord; ++kind) {
        const int state = kind == KindOtherCode ? -1 : kind;
        keys[size_t(kind)] = stateSortKey(state);
        texts[size_t(kind)] = stateText(state);
    }
    std::array<uint8_t, StatusKinds> ranks {};
    for (size_t kind = 0; kind < StatusKinds; ++kind) {
        for (size_t other = 0; other < StatusKinds; ++other) {
            if (cellLess(keys[other], texts[other], keys[kind], texts[kind]))
                ++ranks[kind];
        }
    }
    return ranks;
}

namespace
{

// The names of a record list, compared as the file column's display texts.
class FileNames
{
public:
    explicit FileNames(const QList<IFI *> &records)
        : records(records)
        , names(size_t(records.size()))
        , plain(size_t(records.size()))
    {
    }

    // Measures and classifies the names of rows [first, last).
    void scan(int first, int last)
    {
        for (int row = first; row < last; ++row) {
            const IFI *record = records.at(row);
            if (record) {
                names[size_t(row)] = std::string_view(record->fileName);
                plain[size_t(row)] = isPlainUtf8(names[size_t(row)]);
            }
        }
    }

    // <0, 0 or >0 as row a's name sorts before, with or after row b's.
    int compare(int a, int b)
    {
        const bool hasA = records.at(a), hasB = records.at(b);
        if (!hasA || !hasB)
            return int(!hasA) - int(!hasB); // a row without a record sorts last
        const std::string_view x = names[size_t(a)], y = names[size_t(b)];
        // Plain UTF-8 decodes one to one, and for it pathLess is the order of the
        // decoded UTF-16 code units; anything else is decoded and compared as text.
        if (plain[size_t(a)] && plain[size_t(b)])
            return x == y ? 0 : pathLess(x, y) ? -1 : 1;
        return decoded(a).compare(decoded(b), Qt::CaseSensitive);
    }

private:
    QString decoded(int row)
    {
        if (plain[size_t(row)])
            return QString::fromUtf8(names[size_t(row)].data(), int(names[size_t(row)].size()));
        auto found = decodedNames.find(row);
        if (found == decodedNames.end())
            found = decodedNames
                        .emplace(
                            row, QString::fromUtf8(names[size_t(row)].data(), int(names[size_t(row)].size())))
                        .first;
        return found->second;
    }

    const QList<IFI *> &records;
    std::vector<std::string_view> names;
    std::vector<bool> plain;
    std::unordered_map<int, QString> decodedNames; // of the names that are not plain
};

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

bool rankFileNames(const QList<IFI *> &records, std::vector<int> &ranks, const std::atomic<bool> *cancel)
{
    const int count = records.size();
    ranks.assign(size_t(count), 0);
    FileNames names(records);
    constexpr int step = 4096; // rows between two looks at cancel
    for (int first = 0; first < count; first += step) {
        if (cancelled(cancel))
            return false;
        names.scan(first, std::min(count, first + step));
    }

    // In order already: each row's rank is its own, or its predecessor's when the
    // two names are equal.
    bool ordered = true;
    for (int row = 1; row < count && ordered; ++row) {
        if (row % step == 0 && cancelled(cancel))
            return false;
        const int order = names.compare(row - 1, row);
        ordered = order <= 0;
        ranks[size_t(row)] = order == 0 ? ranks[size_t(row - 1)] : row;
    }
    if (ordered)
        return true;

    // Once cancel is raised every pair compares equal, so the sort ends soon.
    std::vector<int> sorted(static_cast<size_t>(count));
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(),
        [&](int a, int b) { return !cancelled(cancel) && names.compare(a, b) < 0; });
    if (cancelled(cancel))
        return false;
    for (int position = 0; position < count; ++position) {
        const int row = sorted[size_t(position)];
        const bool same = position > 0 && names.compare(sorted[size_t(position - 1)], row) == 0;
        ranks[size_t(row)] = same ? ranks[size_t(sorted[size_t(position - 1)])] : position;
    }
    return true;
}
