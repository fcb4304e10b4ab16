// Writing and reading a component tree of 100,000 components (100 groups of 999 leaves and the
// groups themselves) with ten published properties each: integers, a Boolean, an enumeration, a
// set, a float, strings, a 64-bit integer and a reference to a sibling. Counters: bytes/s of the
// binary stream and components/s. The text conversions run over the same stream.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"

#include <ctime>
#include <memory>

enum TBenchKind { bkFirst, bkSecond, bkThird };
LV_DECLARE_ENUM(TBenchKind);
LV_DECLARE_SET(TBenchKinds, TBenchKind);
LV_DEFINE_ENUM(TBenchKind, bkFirst, bkSecond, bkThird)
LV_DEFINE_SET(TBenchKinds, TBenchKind)

namespace {

constexpr int kGroups = 100;
constexpr int kLeaves = 999;
// The root is left out: 100 * (999 + 1) = 100,000, the number of Fill calls in MakeTree.
constexpr int kComponents = kGroups * (kLeaves + 1);

// One class serves as root, group and leaf. The tree is the ownership tree: the owner given to the
// constructor is the parent, and GetChildren reports what a node owns.
class TBenchNode : public TComponent {
    LV_CLASS(TBenchNode)

public:
    explicit TBenchNode(TComponent *owner) : TComponent(owner) {}
    // Called here because in the base destructor the object is no longer a TBenchNode, so its
    // overrides and fields would already be gone.
    ~TBenchNode() override { DestroyComponents(); }

    int Number = 0;
    bool Flag = false;
    TBenchKind Kind = bkFirst;
    TBenchKinds Kinds;
    double Ratio = 0;
    QString Caption;
    qint64 Big = 0;
    QString Code;
    int Width = 0;
    TBenchNode *Ref() const { return m_ref; }
    void SetRef(TBenchNode *v) { m_ref = v; }

    void GetChildren(const TGetChildProc &proc, TComponent *) override
    {
        for (TComponent *c : ComponentList()) proc(c);
    }
    // Leaf names repeat from group to group (each group has its Leaf0), so a name identifies a
    // leaf only within its group; a node therefore answers as the owner of its own children.
    TComponent *GetChildOwner() override { return this; }

private:
    TBenchNode *m_ref = nullptr;
};

} // namespace

LV_PUBLISHED(TBenchNode, TComponent)
{
    c.Prop("Number", &Self::Number, &Self::Number);
    // The defaults of Flag and Width equal the fields' initial values, so a new node already holds
    // them if a stream leaves them out. Change both together.
    c.Prop("Flag", &Self::Flag, &Self::Flag).Default(false);
    c.Prop("Kind", &Self::Kind, &Self::Kind);
    c.Prop("Kinds", &Self::Kinds, &Self::Kinds);
    c.Prop("Ratio", &Self::Ratio, &Self::Ratio);
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Big", &Self::Big, &Self::Big);
    c.Prop("Code", &Self::Code, &Self::Code);
    c.Prop("Width", &Self::Width, &Self::Width).Default(0);
    c.Prop("Ref", &Self::Ref, &Self::SetRef);
}

namespace {

// Derives the values from i alone, so the tree is the same in each run. For i = 1234: Flag false,
// Kind bkSecond (1234 % 3 = 1), Kinds from bits 2, Ratio 308.5, Code "C01234", Width 234.
void Fill(TBenchNode *n, int i)
{
    n->Number = i;
    n->Flag = i % 2;
    n->Kind = TBenchKind(i % 3);
    n->Kinds = TBenchKinds::FromBits(quint32(i % 8));
    n->Ratio = i * 0.25;
    n->Caption = QStringLiteral("Node %1").arg(i);
    // Widened before the product: as int it would overflow from i = 2148 on, while the largest i,
    // 99,999, gives 99,999,000,000.
    n->Big = qint64(i) * 1000000;
    n->Code = QStringLiteral("C%1").arg(i, 5, 10, QLatin1Char('0'));
    n->Width = i % 500;
}

// Numbers run on through the tree, so group g gets g * 1000 and its leaves the 999 numbers after
// it. The root is only named and keeps its initial values.
std::unique_ptr<TBenchNode> MakeTree()
{
    RegisterClass<TBenchNode>();
    auto root = std::make_unique<TBenchNode>(nullptr);
    root->SetName("Root");
    int i = 0;
    for (int g = 0; g < kGroups; ++g) {
        auto *group = new TBenchNode(root.get());
        group->SetName(QStringLiteral("Group%1").arg(g));
        Fill(group, i++);
        // Starts anew in each group, so the first leaf refers to nothing and references stay
        // inside the group: 998 per group, 99,800 in all.
        TBenchNode *previous = nullptr;
        for (int l = 0; l < kLeaves; ++l) {
            auto *leaf = new TBenchNode(group);
            leaf->SetName(QStringLiteral("Leaf%1").arg(l));
            Fill(leaf, i++);
            leaf->SetRef(previous);
            previous = leaf;
        }
    }
    return root;
}

// Builds the bytes on the first call and drops the tree. Callers fetch them before their timing
// loop, so the building is not timed.
const QByteArray &TreeBytes()
{
    static const QByteArray bytes = [] {
        auto root = MakeTree();
        return ComponentToBytes(root.get());
    }();
    return bytes;
}

void BM_WriteTree(benchmark::State &state)
{
    auto root = MakeTree();
    qint64 size = 0;
    for (auto _ : state) {
        TMemoryStream s;
        WriteComponentToStream(&s, root.get());
        size = s.Size();
        benchmark::DoNotOptimize(s.Memory());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["components/s"] =
        benchmark::Counter(double(kComponents) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["stream_MB"] = double(size) / 1e6;
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond);

void BM_ReadTree(benchmark::State &state)
{
    const QByteArray &bytes = TreeBytes();
    for (auto _ : state) {
        auto root = std::make_unique<TBenchNode>(nullptr);
        TMemoryStream s(bytes);
        ReadComponentFromStream(&s, root.get());
        if (root->ComponentCount() != kGroups) state.SkipWithError("tree not read");
        state.PauseTiming();
        // Freed with the clock stopped; left to the end of the block, destroying 100,000
        // components would count as reading.
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["components/s"] =
        benchmark::Counter(double(kComponents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond);

// Writing and reading the same tree in one run; the counter read/write is the ratio of the two
// (thread CPU) times, so that other work on the machine does not skew it.
void BM_ReadToWriteRatio(benchmark::State &state)
{
    auto source = MakeTree();
    auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    double writeSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        TMemoryStream s;
        const double t0 = cpuSeconds();
        WriteComponentToStream(&s, source.get());
        const double t1 = cpuSeconds();
        auto root = std::make_unique<TBenchNode>(nullptr);
        // Writing leaves the position at the end, so the read must rewind first. This and the
        // making of the root fall between t1 and t2 and count as reading.
        s.SetPosition(0);
        ReadComponentFromStream(&s, root.get());
        const double t2 = cpuSeconds();
        if (root->ComponentCount() != kGroups) state.SkipWithError("tree not read");
        writeSeconds += t1 - t0;
        readSeconds += t2 - t1;
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["read/write"] = writeSeconds > 0 ? readSeconds / writeSeconds : 0;
}
BENCHMARK(BM_ReadToWriteRatio)->Unit(benchmark::kMillisecond);

void BM_BinaryToText(benchmark::State &state)
{
    const QByteArray &bytes = TreeBytes();
    for (auto _ : state) benchmark::DoNotOptimize(BinaryToText(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BinaryToText)->Unit(benchmark::kMillisecond);

void BM_TextToBinary(benchmark::State &state)
{
    // Converted before the loop, so only the way back to binary is timed.
    const QString text = BinaryToText(TreeBytes());
    for (auto _ : state) benchmark::DoNotOptimize(TextToBinary(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_TextToBinary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarksWithRatios(argc, argv, {{"BM_ReadTree", "BM_WriteTree"}});
}
