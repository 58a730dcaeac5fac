// The parser of logged statements that the replay applies.
#include <string>

#include "FuzzSupport.h"
#include "replay/SqlStatement.h"

// Hands the raw input bytes to ParseSqlStatement as one statement text and reports it as reached
// only when parsing succeeds with a kind other than Other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velquor::replay::SqlStatement statement;
    std::string error;
    const bool parsed =
        velquor::replay::ParseSqlStatement(std::string_view(reinterpret_cast<const char*>(data), size), statement, error);
    velquor::fuzz::Reached("statements parsed", parsed && statement.kind != velquor::replay::SqlStatement::Kind::Other);
    return 0;
}
