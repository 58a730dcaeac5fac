/*
 * Fills a binary-log column by assigning a .frm field's members one by one, with no checks on the
 * values.
 */
#include "binlog/BinlogFrmColumn.h"

namespace velquor {

// Members of c not assigned here keep what the caller left in them.
void BinColumnFromFrmField(tempBinColumnInfo& c, const FrmFieldInfo& f) {
    c.m_strName = f.m_strName;
    c.m_arrValues = f.m_arrValues;
    c.m_strType = f.m_strType;
    c.m_strNull = f.m_strNull;
    c.m_strAttr = f.m_strAttr;
    c.m_byType = f.m_byType;
    c.m_nLength = f.m_nLength;
    c.m_nScale = f.m_nScale;
    c.m_bAutoIncrement = f.m_bAutoIncrement;
    c.m_byCharset = f.m_byCharset;
    c.m_strComment = f.m_strComment;
    c.m_byPackFlagHigh = f.m_byPackHigh;
    c.m_strDefault = f.m_strDefault;
}

}  // namespace velquor
