// The records the insert and update paths rebuild for a table, kept to rebuild the records logged after them:
// their facts in one array and their bytes one after the other in a shared arena of large blocks, not a string
// per record. A record is read back as a view (RedoRecordImageView) that stays valid until the store is cleared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "redo/RedoInsertRecord.h"

namespace velquor {

// A record image without a copy of its bytes: a stored record of RedoRecordImages, or a RedoRecordImage.
struct RedoRecordImageView {
    std::uint64_t m_ullPageKey = 0;
    int m_nOrigin = -1;
    std::uint32_t m_nExtraSize = 0;
    std::string_view m_strBytes;
    int m_nRecordIndex = -1;

    RedoRecordImageView() = default;
    RedoRecordImageView(const RedoRecordImage& image)  // NOLINT: a view of the image, which must outlive it
        : m_ullPageKey(image.m_ullPageKey),
          m_nOrigin(image.m_nOrigin),
          m_nExtraSize(image.m_nExtraSize),
          m_strBytes(image.m_strBytes),
          m_nRecordIndex(image.m_nRecordIndex) {}
    RedoRecordImage Copy() const {
        RedoRecordImage r;
        r.m_ullPageKey = m_ullPageKey;
        r.m_nOrigin = m_nOrigin;
        r.m_nExtraSize = m_nExtraSize;
        r.m_strBytes.assign(m_strBytes);
        r.m_nRecordIndex = m_nRecordIndex;
        return r;
    }
};

class RedoRecordImages {
public:
    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    void clear() {
        m_records.clear();
        m_blocks.clear();
        m_longBlocks.clear();
        m_used = 0;
    }

    void push_back(const RedoRecordImageView& image) {
        Record r;
        r.pageKey = image.m_ullPageKey;
        r.origin = image.m_nOrigin;
        r.extraSize = image.m_nExtraSize;
        r.recordIndex = image.m_nRecordIndex;
        if (image.m_strBytes.size() > 0xFFFFFFFFu) throw std::length_error("a record image of more than 4 GB");
        r.bytes = Keep(image.m_strBytes);
        r.length = static_cast<std::uint32_t>(image.m_strBytes.size());
        m_records.push_back(r);
    }

    RedoRecordImageView operator[](std::size_t i) const {
        const Record& r = m_records[i];
        RedoRecordImageView v;
        v.m_ullPageKey = r.pageKey;
        v.m_nOrigin = r.origin;
        v.m_nExtraSize = r.extraSize;
        v.m_strBytes = std::string_view(r.bytes, r.length);
        v.m_nRecordIndex = r.recordIndex;
        return v;
    }
    RedoRecordImageView back() const { return (*this)[m_records.size() - 1]; }

    std::uint64_t PageKey(std::size_t i) const { return m_records[i].pageKey; }
    int Origin(std::size_t i) const { return m_records[i].origin; }
    int RecordIndex(std::size_t i) const { return m_records[i].recordIndex; }
    // An insert after the record named its offset on its page.
    void SetOrigin(std::size_t i, int origin) { m_records[i].origin = origin; }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    struct Record {
        std::uint64_t pageKey = 0;
        const char* bytes = nullptr;
        std::uint32_t length = 0;
        std::uint32_t extraSize = 0;
        int origin = -1;
        int recordIndex = -1;
    };

    // Copies the bytes into the arena; a long record gets a block of its own.
    const char* Keep(std::string_view bytes) {
        if (bytes.empty()) return nullptr;
        if (bytes.size() > kBlockBytes / 4) {
            m_longBlocks.emplace_back(new char[bytes.size()]);
            std::memcpy(m_longBlocks.back().get(), bytes.data(), bytes.size());
            return m_longBlocks.back().get();
        }
        if (m_blocks.empty() || m_used + bytes.size() > kBlockBytes) {
            m_blocks.emplace_back(new char[kBlockBytes]);
            m_used = 0;
        }
        char* at = m_blocks.back().get() + m_used;
        std::memcpy(at, bytes.data(), bytes.size());
        m_used += bytes.size();
        return at;
    }

    std::deque<Record> m_records;
    // The arena: full blocks and the block being filled last, and the blocks of one long record each.
    std::deque<std::unique_ptr<char[]>> m_blocks;
    std::deque<std::unique_ptr<char[]>> m_longBlocks;
    std::size_t m_used = 0;  // bytes of the last block in use
};

// Which stored record each filed operation gave, by the operation's index (dense from 0, as the passes number
// them): four bytes per operation.
class RedoImageByRecord {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t Find(int record) const {
        if (record < 0) {
            for (const auto& [r, image] : m_negative)
                if (r == record) return image;
            return kNone;
        }
        const auto i = static_cast<std::size_t>(record);
        return i < m_images.size() && m_images[i] != 0 ? m_images[i] - 1 : kNone;
    }
    void Set(int record, std::size_t image) {
        if (image >= 0xFFFFFFFFu) throw std::length_error("too many record images");
        if (record < 0) {
            for (auto& [r, at] : m_negative)
                if (r == record) {
                    at = image;
                    return;
                }
            m_negative.emplace_back(record, image);
            return;
        }
        const auto i = static_cast<std::size_t>(record);
        if (i >= m_images.size()) m_images.resize(i + 1, 0);
        m_images[i] = static_cast<std::uint32_t>(image + 1);
    }
    void clear() {
        std::vector<std::uint32_t>().swap(m_images);
        m_negative.clear();
    }

private:
    std::vector<std::uint32_t> m_images;  // image index + 1; 0: none
    std::vector<std::pair<int, std::size_t>> m_negative;
};

}  // namespace velquor
