#include "app/EngineCore.h"

#include <cstdlib>
#include <cstring>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/LogLine.h"
#include "platform/Text.h"

namespace velquor {

EngineCorePart::EngineCorePart() = default;

EngineCorePart::~EngineCorePart() { RemoveTempFolder(); }

std::uint64_t EngineCorePart::ReadBigEndian(int nBytes, char source) {
    if (nBytes <= 0) return 0;
    if (nBytes > 8) nBytes = 8;
    unsigned char buf[8] = {};
    if (source == 1) {
        m_fileLog.Read(buf, static_cast<std::size_t>(nBytes));
    } else if (source == 2) {
        if (m_hDictFile.IsOpen()) m_dwDictBytesRead = static_cast<std::uint32_t>(m_hDictFile.Read(buf, nBytes));
    }
    std::uint64_t v = 0;
    for (int i = 0; i < nBytes; ++i) v = (v << 8) | buf[i];
    return v;
}

int EngineCorePart::ExtractBits(std::uint64_t value, int start, int width, int total) {
    if (width <= 0 || width > 31) return 0;
    int shift = total - start - width;
    if (shift < 0 || shift > 63) return 0;
    return static_cast<int>((value >> shift) & ((1u << width) - 1u));
}

void EngineCorePart::AppendLog(const std::string& line) {
    if (!m_hNotifyWnd) return;
    m_rowSink.Flush(m_hNotifyWnd);
    PostLogLine(*m_hNotifyWnd, LogLineShown(line));
}

std::intptr_t EngineCorePart::Notify(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    if (!m_hNotifyWnd) return 0;
    m_rowSink.Flush(m_hNotifyWnd);
    return m_hNotifyWnd->Send(msg, w, l);
}

int EngineCorePart::ShowMessage(const std::string& caption, const std::string& text) {
    CVelquorApp& app = TheApp();
    // A box asked for while the user answers the Stop question waits for the answer; once the run is stopped,
    // the Stop's own box says so, and this one is not shown.
    if (!CRecoverThread::PassStopQuestion()) return IDCANCEL;
    app.m_dlgMessage.m_strCaption = caption;
    return app.m_dlgMessage.DoModal(text);
}

const std::string& EngineCorePart::TempFolder() {
    if (!m_workFolder) {
        m_workFolder = std::make_unique<WorkFolder>(TheApp().m_strDataFolder);
        m_strTempFolder = m_workFolder->Path().string();
    }
    return m_strTempFolder;
}

void EngineCorePart::RemoveTempFolder() {
    if (m_workFolder) m_workFolder->Remove();
    m_workFolder.reset();
    m_strTempFolder.clear();
}

}  // namespace velquor

namespace velquor {

int CompareDateStrings(const std::string& a, const std::string& b) {
    // Each part as the C library's decimal conversion reads it: leading blanks skipped, stops at a non-digit.
    auto part = [](const std::string& s, size_t pos, size_t len) {
        if (pos >= s.size()) return 0;
        return static_cast<int>(LeadingInt64(std::string_view(s).substr(pos, len)));
    };
    const size_t pos[3][2] = {{6, 4}, {0, 2}, {3, 2}};  // year, month, day
    for (const auto& p : pos) {
        int x = part(a, p[0], p[1]), y = part(b, p[0], p[1]);
        if (x < y) return -1;
        if (x > y) return 1;
    }
    return 0;
}

}  // namespace velquor
