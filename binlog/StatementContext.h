// What a binary log in STATEMENT format writes beside a statement so that a replica gets the same rows: the
// auto-increment value its first generated row takes (INSERT_ID), LAST_INSERT_ID(), the seeds RAND() starts
// from, the values of the user variables it reads, its own time, and a LOAD DATA's file. The scan keeps it as one
// text beside the statement (Encode); the replay reads it back (Decode).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velquor::binlog {

struct StatementContext {
    struct Variable {
        bool null = false;
        bool number = false;  // an integer, decimal or real value (else a string of bytes)
        std::string text;
    };
    std::optional<std::uint64_t> insertId;      // the first auto-increment value the statement generates
    std::optional<std::uint64_t> lastInsertId;  // what LAST_INSERT_ID() returns
    std::optional<std::pair<std::uint64_t, std::uint64_t>> randSeeds;
    std::optional<std::int64_t> unixTime;       // the statement's time, seconds since 1970 (UTC)
    std::map<std::string, Variable> variables;  // by name in lower case (user variable names ignore case)
    bool loadFileKnown = false;                 // a LOAD DATA whose file's bytes the log holds
    std::string loadFile;
    std::string problem;  // why what the log holds for it was not all kept ("" when it was)

    bool Empty() const {
        return !insertId && !lastInsertId && !randSeeds && !unixTime && variables.empty() && !loadFileKnown &&
               problem.empty();
    }
};

std::string EncodeContext(const StatementContext& c);
// False when the text is damaged (the context then stays empty).
bool DecodeContext(const std::string& text, StatementContext& out);

// The server's RAND() sequence from two seeds: each call gives the next value in [0, 1).
class ServerRandom {
public:
    ServerRandom(std::uint64_t seed1, std::uint64_t seed2)
        : m_seed1(seed1 % kMax), m_seed2(seed2 % kMax) {}
    double Next() {
        m_seed1 = (m_seed1 * 3 + m_seed2) % kMax;
        m_seed2 = (m_seed1 + m_seed2 + 33) % kMax;
        return static_cast<double>(m_seed1) / static_cast<double>(kMax);
    }

private:
    static constexpr std::uint64_t kMax = 0x3FFFFFFFull;
    std::uint64_t m_seed1, m_seed2;
};

// The shortest text that reads back as the same double, as the server prints a DOUBLE.
std::string DoubleText(double v);

}  // namespace velquor::binlog
