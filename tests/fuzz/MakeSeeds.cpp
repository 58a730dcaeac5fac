// Seeds built by the tests' builders, for the readers whose real files the fixtures lack or cannot give within
// a fuzz input's length: a small redo log of a table the redo targets define (one file, and the same log as a
// ring of two files), and a MySQL 8.0 data dictionary. The smoke run writes them into a target's corpus.
//   velquor_fuzz_seeds TARGET CORPUS_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "Dict80Builder.h"
#include "FuzzSupport.h"
#include "TestSupport.h"

namespace {

using namespace velquor;
namespace fs = std::filesystem;

void Write(const fs::path& to, const std::string& bytes) { test::WriteFile(to, bytes); }

// A dictionary of one schema as a server of `version` writes it, of a table of the common column kinds and a
// dropped one not yet purged; small index pages, so that its indexes have node-pointer levels.
std::string Dictionary(std::uint32_t version) {
    test::Dict80Table t;
    t.name = "items";
    test::Dict80Column id = test::Dict80Builder::Int("id");
    id.nullable = false;
    t.columns = {id, test::Dict80Builder::Varchar("name", 20), test::Dict80Builder::Text("note", 27, "text"),
                 test::Dict80Builder::Enum("kind", false, "enum('a','b')")};
    test::Dict80Table gone;
    gone.name = "gone";
    gone.columns = {test::Dict80Builder::Int("n")};
    gone.deleted = true;
    test::Dict80Builder b(version);
    b.extraPages = 0;
    b.leafBytes = b.nodeBytes = 600;
    b.Add({"shop", {t, gone}});
    return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velquor_fuzz_seeds TARGET CORPUS_FOLDER\n");
        return 2;
    }
    const std::string target = argv[1];
    const fs::path corpus = argv[2];
    if (target == "redo_scan" || target == "redo_ring") {
        const std::vector<std::string> files = fuzz::SeededRedoLogFiles();
        if (target == "redo_scan") Write(corpus / "seed-built-log", files.front());
        else Write(corpus / "seed-built-ring", std::string(1, '\0') + files[0] + files[1]);
    } else if (target == "dict80") {
        // A dictionary of each release's layout; only the pages that hold anything, as the target puts each at
        // its own number.
        for (const std::uint32_t version : {80011u, 80013u, 80018u, 80021u}) {
            const std::string file = Dictionary(version);
            std::string pages;
            for (std::size_t at = 0; at + 16384 <= file.size(); at += 16384)
                if (file.find_first_not_of('\0', at) < at + 16384) pages += file.substr(at, 16384);
            Write(corpus / ("seed-built-dictionary-" + std::to_string(version)), pages);
        }
    }
    return 0;
}
