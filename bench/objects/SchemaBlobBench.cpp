// Reading a stored schema tree of 80,000 distinct field names in the nested
// form (names spelled out, interned one by one) beside the flat form of the
// same tree (nodes and string buffer copied as they lie). The nested read also
// runs at 8,000 names: ten times the names should cost about ten times the
// time (each name found in constant time), not a hundred (a scan per name).

#include <benchmark/benchmark.h>

#include <string>

#include "core/text/InternedString.h"
#include "objects/serialize/SchemaTree.h"
#include "schema/SchemaBlobWriter.h"

namespace engine {
namespace {

constexpr int32_t kNestedVersion = 9;
constexpr int32_t kFlatVersion = 12;

SchemaTree manyNamesTree(int32_t groups, int32_t perGroup) {
    SchemaTree tree(kMemSchema);
    SchemaStringIndex names(&tree.strings);
    names.intern("Many", &tree.root().node().typeName);
    names.intern("root", &tree.root().node().fieldName);
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t group = tree.appendChild(tree.root()).index;
        names.intern("Group", &tree.nodes[group].typeName);
        names.intern(("group" + std::to_string(g)).c_str(), &tree.nodes[group].fieldName);
        for (int32_t i = 0; i < perGroup; ++i) {
            const int32_t leaf = tree.appendChild(SchemaTreeIterator{&tree, group}).index;
            names.intern("int32", &tree.nodes[leaf].typeName);
            names.intern(("field" + std::to_string(g) + "_" + std::to_string(i)).c_str(), &tree.nodes[leaf].fieldName);
        }
    }
    return tree;
}

void readBlob(benchmark::State& state, int32_t version, int32_t groups) {
    // The start-up table of built-in names, as the player has it.
    createBuiltinStringTable();
    const SchemaTree tree = manyNamesTree(groups, 2000);
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(tree, version, false, &blob);
    for (auto _ : state) {
        SchemaTree read(kMemSchema);
        const uint8_t* cursor = blob.data();
        if (!read.readSchemaBlob(&cursor, blob.data() + blob.size(), version, false)) {
            state.SkipWithError("the blob did not read");
        }
        benchmark::DoNotOptimize(read.nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * tree.nodes.size());
    state.SetComplexityN(tree.nodes.size());
}

// The argument is the number of groups of 2,000 names.
void BM_ReadNestedSchemaBlob(benchmark::State& state) {
    readBlob(state, kNestedVersion, static_cast<int32_t>(state.range(0)));
}
void BM_ReadFlatSchemaBlob(benchmark::State& state) { readBlob(state, kFlatVersion, 40); }

BENCHMARK(BM_ReadNestedSchemaBlob)->Arg(4)->Arg(40)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlatSchemaBlob)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
