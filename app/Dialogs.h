// The dialogs that the engine and its runs show. Each is a small object carrying the dialog's fields; DoModal
// hands it to the installed dialog service, which shows the real window on the UI thread (ui/) or answers from a
// script (tests). The message box is handed its text; what the log selection chooses it writes into the
// application object, as the windows do; the save options come back in the dialog object.
#pragma once
#include <string>

#include "output/RunRequest.h"
#include "platform/DialogService.h"

namespace velquor {

enum DialogIds : unsigned {
    IDD_ABOUTBOX = 100,
    IDD_QUERY_DETAILS = 337,
    IDD_SAVE_AS = 339,
    IDD_USER_MESSAGE = 354,
    IDD_LOG_DETAIL = 367,
    IDD_LOG_DETAIL_VER8 = 407,
    IDD_STOP = 3001,      // the Stop question
    IDD_NOTICE = 3002,    // the notice with Yes / No
    IDD_FILE_EXISTS = 3003,
};

// The program's message box: the caller hands it the text to show, and the caption of its last showing stays.
class UserMessage : public DialogProxy {
public:
    UserMessage() : DialogProxy(IDD_USER_MESSAGE) {}
    std::string m_strCaption;
    std::string m_strShownText;  // the text as the dialog showed it (filled by DoModal)
    int DoModal(const std::string& text);
};

// The log-selection dialogs: "Start" stores the chosen kinds in the application object and ends with IDOK.
class CLogDetail : public DialogProxy {
public:
    CLogDetail() : DialogProxy(IDD_LOG_DETAIL) {}
    using DialogProxy::DoModal;
};
class LogDetailVer8 : public DialogProxy {
public:
    LogDetailVer8() : DialogProxy(IDD_LOG_DETAIL_VER8) {}
    using DialogProxy::DoModal;
};

// The save options. The answer and the login are read by the caller after DoModal returns IDOK; the password is
// held only here and in the application object, never logged.
class CSaveAsDlg : public DialogProxy {
public:
    CSaveAsDlg() : DialogProxy(IDD_SAVE_AS) {}
    SaveAnswer m_answer;
    std::string m_strHost;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strPort;
    using DialogProxy::DoModal;
};

// A question with Yes and No (the Stop command's question, the notice): the caption and text are its own.
class CQuestionDlg : public DialogProxy {
public:
    explicit CQuestionDlg(unsigned id = IDD_NOTICE) : DialogProxy(id) {}
    std::string m_strCaption;
    std::string m_strText;
    using DialogProxy::DoModal;
};

// The query-detail dialog: six texts filled by the list before it is shown.
class CQueryDetails : public DialogProxy {
public:
    CQueryDetails() : DialogProxy(IDD_QUERY_DETAILS) {}
    std::string m_strKind, m_strTime, m_strTransaction, m_strTable, m_strQuery, m_strRecordId;
    using DialogProxy::DoModal;
};

}  // namespace velquor
