// The .frm builder of the tests against a file a real server wrote: the parts it builds, byte for byte.
#include <gtest/gtest.h>

#include "FrmBuilder.h"
#include "TestSupport.h"

using namespace velquor;
using test::FrmBuilder;
using test::FrmColumnSpec;

namespace {

// sakila.film as MySQL 5.5.37 wrote it (see film.sql beside the fixture).
FrmBuilder FilmTable() {
    FrmBuilder b;
    b.Version(10).LegacyDbType(12).CreateOptions(9).TableCharset(33).ServerVersion(50537).KeySectionLength(1972);
    b.Extra(std::string("\0\0\x06\0InnoDB\0\0\0\0\0\0", 16));
    auto col = [&](const char* name, std::uint8_t type, std::uint16_t length, std::uint16_t pack, std::uint8_t unireg,
                   std::string value, bool null = false, std::uint8_t interval = 0, std::uint16_t collation = 33) {
        FrmColumnSpec c;
        c.name = name, c.type = type, c.length = length, c.packFlag = pack, c.unireg = unireg;
        c.value = std::move(value), c.null = null, c.interval = interval, c.collation = collation;
        b.Column(c);
    };
    col("film_id", 2, 5, 0x0012, 15, FrmBuilder::Le(0, 2));
    col("title", 15, 765, 0x4000, 0, FrmBuilder::VarChar("", 765));
    col("description", 252, 8, 0x8410, 20, std::string(10, '\0'), true);
    col("release_year", 13, 4, 0x806E, 0, FrmBuilder::Le(0, 1), true);
    col("language_id", 1, 3, 0x400A, 0, FrmBuilder::Le(0, 1));
    col("original_language_id", 1, 3, 0x800A, 0, FrmBuilder::Le(0, 1), true);
    col("rental_duration", 1, 3, 0x000A, 0, FrmBuilder::Le(3, 1));
    col("rental_rate", 246, 6, 0x0203, 0, FrmBuilder::Decimal("4.99", 4, 2));
    col("length", 2, 5, 0x8012, 0, FrmBuilder::Le(0, 2), true);
    col("replacement_cost", 246, 7, 0x0203, 0, FrmBuilder::Decimal("19.99", 5, 2));
    col("rating", 247, 15, 0x8108, 16, FrmBuilder::Le(1, 1), false, 1);
    col("special_features", 248, 162, 0x8208, 17, FrmBuilder::Le(0, 1), true, 2);
    col("last_update", 7, 19, 0x003A, 23, FrmBuilder::Le(0, 4), false, 0, 8);
    b.Interval({"G", "PG", "PG-13", "R", "NC-17"});
    b.Interval({"Trailers", "Commentaries", "Deleted Scenes", "Behind the Scenes"});
    b.Key({0, "PRIMARY", {{1, 2}}, 0, ""});
    b.Key({41, "idx_title", {{2, 765}}, 0, ""});
    b.Key({1, "idx_fk_language_id", {{5, 1}}, 0, ""});
    b.Key({65, "idx_fk_original_language_id", {{6, 1}}, 0, ""});
    return b;
}

}  // namespace

TEST(FrmBuilder, BuildsWhatTheServerWroteForFilm) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const std::string real = test::ReadWholeFile(fixtures / "frm" / "mysql-5.5" / "film.frm");
    FrmBuilder b = FilmTable();
    const std::string built = b.Build();
    const FrmBuilder::Layout& at = b.Where();
    // The real file holds the screens (the display layout, which no reader uses) between the column block's
    // counts and the field records; the builder writes none.
    ASSERT_EQ(real.size() - built.size(), 247u);
    const std::size_t shift = real.size() - built.size();

    auto same = [&](std::size_t from, std::size_t length, const char* what) {
        ASSERT_LE(from + length, real.size()) << what;
        for (std::size_t i = from; i < from + length; ++i)
            ASSERT_EQ(static_cast<unsigned char>(built[i]), static_cast<unsigned char>(real[i]))
                << what << " differs at offset " << i;
    };
    same(0, 71, "the header and the position of the column block");
    same(at.keySection, at.keyInfoUsed, "the key section");
    same(at.record, at.recordLength + 16, "the default-values record and the engine name after it");
    // The column block's counts, but for the lengths that include the screens and the screens' own count.
    same(at.form + 4, 252, "the column block's first part");
    same(at.form + 258, 2, "the column count");
    same(at.form + 262, 26, "the column block's counts");
    // Each field record but for its first three bytes (its place on the screen).
    for (std::size_t i = 0; i < 13; ++i)
        for (std::size_t k = 3; k < 17; ++k)
            ASSERT_EQ(built[at.fieldRecords + i * 17 + k], real[shift + at.fieldRecords + i * 17 + k])
                << "field record " << i << " byte " << k;
    for (std::size_t i = at.names; i < at.end; ++i)
        ASSERT_EQ(built[i], real[shift + i]) << "the names, ENUM/SET lists and comments differ at " << i;
}
