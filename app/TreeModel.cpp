/*
 * Builds the tree of logs, databases, tables and columns from the application's record arrays, and
 * acts on it. BuildLogTree adds one branch per log kind, with flags on the application recording
 * which branches exist, because the tree grows over several calls. The check-box methods keep
 * parents and children in step; CollectCheckedTables then turns ticks into selection lists for a
 * save, and SelectTableItem takes a tick away again. A label click passes through PlanLabelClick,
 * which only decides, and StartTableBrowse, which starts the worker. Items are found again by
 * their label texts and their depth, so a changed label or level must be changed in the lookups
 * too.
 */
#include "app/TreeModel.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/TreeModelRecords.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/MySqlFileName.h"

namespace velquor {

// ---------------------------------------------------------------------------------------------------------
// MemoryTree

TreeItem MemoryTree::Root() const { return m_root; }

// A null item and a leaf both give null, so a loop over children needs no test of its own.
TreeItem MemoryTree::FirstChild(TreeItem item) const {
    Node* n = N(item);
    return n && !n->children.empty() ? n->children.front() : nullptr;
}

// Uses the position stored in the node instead of searching the parent's list. That position stays
// right because Append only adds at the end and nodes are removed only all together. Of three
// children, the last has index 2, and 2 + 1 < 3 fails, so it gives null. The root has no parent
// and so no sibling.
TreeItem MemoryTree::NextSibling(TreeItem item) const {
    Node* n = N(item);
    if (!n || !n->parent) return nullptr;
    const auto& sib = n->parent->children;
    return n->index + 1 < sib.size() ? sib[n->index + 1] : nullptr;
}

// The parent of null is null, so a caller can climb past the root without testing each step.
TreeItem MemoryTree::Parent(TreeItem item) const { return item ? N(item)->parent : nullptr; }
std::string MemoryTree::Text(TreeItem item) const { return item ? N(item)->text : std::string(); }
int MemoryTree::Picture(TreeItem item) const { return item ? N(item)->picture : -1; }
int MemoryTree::Check(TreeItem item) const { return item ? N(item)->state : 0; }

// Changes this one item only; making parents and children agree is the work of CLogTree.
void MemoryTree::SetCheck(TreeItem item, int state) {
    if (item) N(item)->state = state;
}

// The node is owned by m_nodes, while the parent's list and the returned item are plain pointers
// to it. Growth of m_nodes moves the owning pointers, not the nodes, so an item stays valid until
// DeleteAll.
TreeItem MemoryTree::Append(TreeItem parent, const std::string& text, int picture, int state) {
    if (!parent && m_root) return nullptr;  // one top-level item, as in the window's tree
    auto node = std::make_unique<Node>();
    node->text = text;
    node->picture = picture;
    node->state = state;
    Node* n = node.get();
    if (parent) {
        Node* p = N(parent);
        n->parent = p;
        // Taken before the push, so it equals the place the node is about to get: 0 for the first
        // child.
        n->index = p->children.size();
        p->children.push_back(n);
    } else {
        m_root = n;
    }
    m_nodes.push_back(std::move(node));
    return n;
}

// Every item handed out before is dangling after this, so holders must drop theirs, as ResetTree
// does.
void MemoryTree::DeleteAll() {
    m_root = nullptr;
    m_nodes.clear();
}

void MemoryTree::Expand(TreeItem item) {
    if (item) N(item)->expanded = true;
}

bool MemoryTree::IsExpanded(TreeItem item) const { return item && N(item)->expanded; }

// ---------------------------------------------------------------------------------------------------------
// Helpers

std::vector<TreeItem> Children(const LogTreeControl& tree, TreeItem item) {
    std::vector<TreeItem> out;
    for (TreeItem c = item ? tree.FirstChild(item) : nullptr; c; c = tree.NextSibling(c)) out.push_back(c);
    return out;
}

// Looks at direct children only and compares letter case exactly; of several equal texts the first
// wins.
TreeItem FindChild(const LogTreeControl& tree, TreeItem item, const std::string& text) {
    for (TreeItem c = item ? tree.FirstChild(item) : nullptr; c; c = tree.NextSibling(c))
        if (tree.Text(c) == text) return c;
    return nullptr;
}

// Cuts from the last opening bracket, so brackets earlier in a path do no harm: "/data (old)/x
// (A)" gives "(A)". A label without a bracket comes back whole.
std::string KindMarker(const std::string& label) {
    auto p = label.rfind('(');
    return p == std::string::npos ? label : label.substr(p);
}

// An empty name counts as left out too. The redo pass makes an exception for a named schema with
// changes; the binary and general passes make none.
bool IsLeftOutDatabase(const std::string& d) { return d.empty() || d == "mysql" || d == "sys"; }

// The length is printed even when it is 0, the scale only when it is not. Name "price", type
// "decimal", length 10, scale 2 and null text "NULL" give "price ( decimal ( 10 , 2 )  , NULL ) ".
std::string RedoColumnLabel(const std::string& name, const ColumnInfo& c) {
    std::string s = name + " ( " + c.m_strType + " ( " + std::to_string(c.m_nLength);
    if (c.m_nScale != 0) s += " , " + std::to_string(c.m_nScale);
    s += " ) ";
    s += " , " + c.m_strNull + " ) ";
    return s;
}

// A length of 0 drops the whole inner bracket, and the scale with it. Name "id", type "int",
// length 0 and null text "not null" give "id ( int ,  NOT NULL ) ".
std::string BinaryColumnLabel(const BinColumnInfo& c) {
    std::string s = c.m_strName + " ( " + c.m_strType;
    if (c.m_nLength != 0) {
        s += " ( " + std::to_string(c.m_nLength);
        if (c.m_nScale != 0) s += " , " + std::to_string(c.m_nScale);
        s += " ) ";
    }
    s += " , ";
    s += " " + ToUpperAscii(c.m_strNull) + " ) ";
    return s;
}

std::string GeneralColumnLabel(const GeneralLogInfo& t, std::size_t k) { return treerec::GeneralColumnLabelOf(t, k); }

std::vector<std::string> RedoColumnLabels(const TableInfo& t) {
    // The name list gives the key columns first, the column records keep the definition's order: a name is
    // paired with the record of the same name, so that each column shows its own type. A record list without
    // names (or without this name) falls back to the record at the same position.
    std::vector<std::string> out;
    // Counts names, including those that get no label, so it is the current name's own position
    // for the fallback below.
    std::size_t k = 0;
    for (const std::string& name : t.m_lstColumnNames) {
        const ColumnInfo* match = nullptr;
        for (const ColumnInfo* c : t.m_arrColumns)
            if (c && c->m_strName == name) {
                match = c;
                break;
            }
        // A second pass that ignores letter case runs only after the exact one has failed, so an
        // exact match late in the list beats a near match early in it.
        if (!match)
            for (const ColumnInfo* c : t.m_arrColumns)
                if (c && !c->m_strName.empty() && EqualsNoCase(c->m_strName, name)) {
                    match = c;
                    break;
                }
        // A name beyond the end of the records gets no label, so the result can be shorter than
        // the name list: three names with two nameless records give two labels.
        if (!match && k < t.m_arrColumns.size()) match = t.m_arrColumns[k];
        if (match) out.push_back(RedoColumnLabel(name, *match));
        ++k;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// CLogTree: building

CLogTree::CLogTree(LogTreeControl& tree) : m_tree(tree) {}
CLogTree::~CLogTree() = default;

// The stored items point into the tree just emptied and must be nulled with it. The remembered
// database names go too, so that UseDatabase does not take a database of the old tree for the
// current one. The root starts without a box; BuildLogTree gives it one.
void CLogTree::ResetTree(const std::string& rootText) {
    m_tree.DeleteAll();
    m_hRootItem = m_tree.Append(nullptr, rootText, PIC_SERVER, TREE_NO_BOX);
    m_hRedoBranch = m_hBinaryBranch = m_hGeneralBranch = nullptr;
    m_hBinaryDatabases = m_hBinaryDbItem = m_hBinaryTablesItem = nullptr;
    m_hBinaryTableItem = m_hBinaryColumnsItem = nullptr;
    m_strTreeDatabase.clear();
    m_strTreePrevDatabase.clear();
    m_strTreeBinDatabase.clear();
    m_strTreeBinPrevDatabase.clear();
}

// Moves the cursor to the item of database `d`, making it if needed; cur.folder must be set
// already. Consecutive records of one database reuse the cursor, others search the folder first,
// so records of "shop", "crm", "Shop" make two database items, the third finding the first again.
void CLogTree::UseDatabase(DbCursor& cur, const std::string& d, std::string& prev) {
    if (!EqualsNoCase(d, prev) || !cur.tables) {
        cur.db = nullptr;
        cur.tables = nullptr;
        for (TreeItem c = m_tree.FirstChild(cur.folder); c; c = m_tree.NextSibling(c))
            if (EqualsNoCase(m_tree.Text(c), d)) {
                cur.db = c;
                // The table folder is the first child of a database item by construction;
                // WalkDatabaseFolder and SelectTableItem count on the same.
                cur.tables = m_tree.FirstChild(c);
                break;
            }
        if (!cur.db) {
            // The item shows the spelling of the first record that names the database; later
            // spellings that differ only in case join it.
            cur.db = m_tree.Append(cur.folder, d, PIC_DATABASE, TREE_CHECKED);
            cur.tables = m_tree.Append(cur.db, kTreeTables, PIC_FOLDER, TREE_CHECKED);
        }
    }
    prev = d;
}

// Does not look for a table of the same name, so avoiding a double entry is up to the caller. The
// column folder and the columns get no box, which makes the table the lowest level that can be
// ticked. A null `tables` gives null, and the redo pass then does not count the table.
TreeItem CLogTree::AddTable(TreeItem tables, const std::string& name, const std::vector<std::string>& columns,
                            TreeItem* columnsFolder) {
    if (!tables) return nullptr;
    TreeItem table = m_tree.Append(tables, name, PIC_TABLE, TREE_CHECKED);
    TreeItem folder = m_tree.Append(table, kTreeColumns, PIC_FOLDER, TREE_NO_BOX);
    for (const std::string& c : columns) m_tree.Append(folder, c, PIC_COLUMNS, TREE_NO_BOX);
    if (columnsFolder) *columnsFolder = folder;
    return table;
}

namespace {

// Two records of the same database and table (letters in any case) are one table of the tree: a TRUNCATE gives a
// table a new id, so that the log holds it twice. Every record stays in the array, so that a click and a save
// reach the rows of each; only one gets a tree item: a later record takes the item from the one chosen so far
// when it has record flags, otherwise the earlier keeps it. True at the records that get an item.
std::vector<bool> TableItemRecords(const std::vector<std::unique_ptr<TableInfo>>& arr) {
    // Maps a table to the index of the record that holds its item at the moment. The key is a
    // pair, not a joined text, so database "a" with table "bc" cannot meet database "ab" with
    // table "c".
    std::map<std::pair<std::string, std::string>, std::size_t> kept;
    std::vector<bool> item(arr.size(), true);
    for (std::size_t k = 0; k < arr.size(); ++k) {
        auto key = std::make_pair(ToLowerAscii(arr[k]->m_strDatabase), ToLowerAscii(arr[k]->m_strTable));
        auto it = kept.find(key);
        if (it == kept.end()) {
            kept.emplace(std::move(key), k);
        } else if (!arr[k]->m_arrRecFlag.empty()) {
            // The item moves on to the later record, so the last record with flags ends up holding
            // it: of three records whose flags are empty, filled, filled, the result is false,
            // false, true.
            item[it->second] = false;
            it->second = k;
        } else {
            item[k] = false;
        }
    }
    return item;
}

}  // namespace

// Fills the redo branch, which must exist, and sets the application's two redo counts from what it
// sees. The cursor is left on the last database used, which BuildLogTree then expands.
void CLogTree::AddRedoItems(CVelquorApp& app, DbCursor& cur) {
    m_strTreeDatabase.clear();
    m_strTreePrevDatabase.clear();
    cur.folder = m_tree.Append(m_hRedoBranch, kTreeDatabases, PIC_FOLDER, TREE_CHECKED);
    int transactions = 0, tables = 0;
    const std::vector<bool> item = TableItemRecords(app.m_arrTables);
    for (std::size_t k = 0; k < app.m_arrTables.size(); ++k) {
        const TableInfo& rec = *app.m_arrTables[k];
        const auto changes = treerec::TransactionCount(rec);
        // Added before the tests below, so a record without an item of its own, or of a database
        // left out, still counts its changes.
        transactions += static_cast<int>(changes);
        if (!item[k]) continue;
        m_strTreeDatabase = rec.m_strDatabase;
        // The server's own schemas stay out unless the log changed their rows: a table whose changes the
        // summary counts is one the tree shows.
        if (m_strTreeDatabase.empty() || (IsLeftOutDatabase(m_strTreeDatabase) && changes == 0)) continue;
        UseDatabase(cur, m_strTreeDatabase, m_strTreePrevDatabase);
        if (!rec.m_strTable.empty() && AddTable(cur.tables, rec.m_strTable, RedoColumnLabels(rec))) ++tables;
    }
    app.m_nRedoTransactions = transactions;
    app.m_nRedoTables = tables;
}

namespace {

// A chosen folder names the root; otherwise the engine's server data directory does, and without
// an engine the text is empty.
std::string RootText(const CVelquorApp& app) {
    if (app.m_bDataDirSelected) return app.m_strRedoFolder;
    return app.m_pEngine ? app.m_pEngine->m_strServerDataDir : std::string();
}

}  // namespace

// Runs again as readers deliver, so each step must allow for what earlier calls have already
// built. The result is 0 on every path.
int CLogTree::BuildLogTree(CVelquorApp& app) {
    const std::size_t T = app.m_arrTables.size();
    const std::size_t B = app.m_arrBinLogTables.size();
    const std::size_t G = app.m_arrGeneralTables.size();
    // A general log whose statements touch no table still shows them under "Other Transaction"
    const bool generalOthers = std::any_of(app.m_arrOtherTransactions.begin(), app.m_arrOtherTransactions.end(),
                                           [](const auto& o) { return o && !o->m_arrOffsets.empty(); });
    const bool generalShown = G > 0 || generalOthers;

    // 1. A new tree after a new selection, or when the binary-log reader starts.
    bool reset = false;
    if (!app.m_bTreeReset) {
        ResetTree(RootText(app));
        // With a box the root takes part in ticking: ToggleCheck ignores items that have none.
        m_tree.SetCheck(m_hRootItem, TREE_CHECKED);
        app.m_bTreeReset = 1;
        reset = true;
    }
    TreeItem root = m_hRootItem;

    // The binary-log reader empties the tree when it starts, after the redo scan of the same run has built
    // its branch: that branch is put back, so that every kind the run scanned keeps its branch.
    const bool redoPass = T > 0 && !app.m_bTreeRedoAdded;
    // Needs a tree emptied in this very call: without the reset the earlier redo branch is still
    // there, and a second one would double it. It excludes redoPass, since the two want opposite
    // values of m_bTreeRedoAdded.
    const bool redoAgain = reset && T > 0 && app.m_bTreeRedoAdded;

    // 2. to 4. The kind branches.
    if (redoPass || redoAgain) {
        const std::string& text = app.m_strRedoLog.empty() ? app.m_strRedoLogCurrent : app.m_strRedoLog;
        m_hRedoBranch = m_tree.Append(root, text, PIC_REDO_LOG, TREE_CHECKED);
    }
    if (!app.m_strBinlogPath.empty() && B > 0 && !app.m_bTreeBinaryAdded) {
        // The remembered database belongs to an earlier branch, if to any; dropping it makes the
        // first table of the new branch look under its own folder.
        m_strTreeBinDatabase.clear();
        m_strTreeBinPrevDatabase.clear();
        m_hBinaryDbItem = m_hBinaryTablesItem = nullptr;
        m_hBinaryBranch = m_tree.Append(root, app.m_strBinlogPath, PIC_BINARY_LOG, TREE_CHECKED);
    }
    // Within one call the branches are appended in the order redo, binary, general.
    // CollectCheckedTables steps along the siblings in that order, so a change here must be
    // matched there.
    if (!app.m_strGeneralLabel.empty() && generalShown)
        m_hGeneralBranch = m_tree.Append(root, app.m_strGeneralLabel, PIC_GENERAL_LOG, TREE_CHECKED);

    // 5. The redo pass.
    DbCursor redo;
    if (redoPass) {
        app.m_nRecordCount = 0;
        if (m_fnUpdateRecordCount) m_fnUpdateRecordCount();
        app.m_bTreeRedoAdded = 1;
        AddRedoItems(app, redo);
    } else if (redoAgain) {
        // AddRedoItems overwrites the transaction count, but putting a branch back must not alter
        // what the first pass counted, so the number is saved and restored. The table count is
        // taken from the rebuild.
        const int transactions = app.m_nRedoTransactions;
        AddRedoItems(app, redo);
        app.m_nRedoTransactions = transactions;
    }

    // 6. The binary pass: one table per message while the reader runs.
    if (B > 0) {
        // Tells PlanLabelClick that binary results exist. The array itself cannot tell it, because
        // StartTableBrowse empties that array before a binary-log table is loaded.
        app.m_bBinlogResults = 1;
        // Goes up once per call, not once per record, in keeping with one table per message.
        ++app.m_nBinaryTreeTables;
        app.m_nBinaryTransactions = 0;
        if (!app.m_bTreeBinaryAdded) {
            app.m_bTreeBinaryAdded = 1;
            // Made once and kept in a member, since the tables of later calls go into the same
            // folder.
            m_hBinaryDatabases =
                m_hBinaryBranch ? m_tree.Append(m_hBinaryBranch, kTreeDatabases, PIC_FOLDER, TREE_CHECKED) : nullptr;
        }
        for (const auto& rec : app.m_arrBinLogTables) {
            m_strTreeBinDatabase = rec->m_strDatabase;
            // Counted before the filter, so tables left out of the tree are still in the sum.
            app.m_nBinaryTransactions += static_cast<int>(treerec::TransactionCount(*rec));
            if (IsLeftOutDatabase(m_strTreeBinDatabase) || !m_hBinaryDatabases) continue;
            // The cursor is rebuilt from members and written back afterwards, because consecutive
            // tables arrive in separate calls. Without that, the shortcut in UseDatabase would be
            // lost between messages.
            DbCursor cur{m_hBinaryDatabases, m_hBinaryDbItem, m_hBinaryTablesItem};
            UseDatabase(cur, m_strTreeBinDatabase, m_strTreeBinPrevDatabase);
            m_hBinaryDbItem = cur.db;
            m_hBinaryTablesItem = cur.tables;
            // Tested after UseDatabase, so a hidden table still brings its database into the tree,
            // only without an item for itself.
            if (!treerec::IsHidden(*rec) && !rec->m_strTable.empty()) {
                std::vector<std::string> columns;
                for (const BinColumnInfo* c : rec->m_arrColumns)
                    if (c) columns.push_back(BinaryColumnLabel(*c));
                m_hBinaryTableItem = AddTable(m_hBinaryTablesItem, rec->m_strTable, columns, &m_hBinaryColumnsItem);
            }
        }
    }

    // 7. The general pass.
    DbCursor general;
    if (generalShown) {
        // Counts all general records, including those whose database is left out below.
        app.m_nGeneralTables = static_cast<int>(G);
        app.m_nGeneralTransactions = 0;
        m_strTreeDatabase.clear();
        m_strTreePrevDatabase.clear();
        if (m_hGeneralBranch) {
            // With no tables the branch holds only the item for the other statements. The folder
            // then stays unset, which is harmless because the loop below has no record to place.
            if (G > 0) general.folder = m_tree.Append(m_hGeneralBranch, kTreeDatabases, PIC_FOLDER, TREE_CHECKED);
            m_tree.Append(m_hGeneralBranch, kTreeOther, PIC_RECORD, TREE_CHECKED);
            for (const auto& rec : app.m_arrGeneralTables) {
                m_strTreeDatabase = rec->m_strDatabase;
                if (IsLeftOutDatabase(m_strTreeDatabase)) continue;
                UseDatabase(general, m_strTreeDatabase, m_strTreePrevDatabase);
                if (rec->m_strTable.empty()) continue;
                std::vector<std::string> columns;
                for (std::size_t k = 0; k < rec->m_arrColumnNames.size(); ++k)
                    columns.push_back(GeneralColumnLabel(*rec, k));
                AddTable(general.tables, rec->m_strTable, columns);
            }
        }
    }

    // 8. Expansion.
    auto expand = [this](TreeItem i) {
        // Items that were not built are null and are passed over here, so the calls below need no
        // tests.
        if (i) m_tree.Expand(i);
    };
    if (T > 0) {
        expand(root);
        expand(m_hRedoBranch);
        expand(redo.folder);
        // The cursor stands on the last database visited, so only that one is opened; the others
        // stay closed.
        expand(redo.db);
        expand(redo.tables);
    }
    if (B > 0) {
        expand(m_hBinaryBranch);
        expand(m_hBinaryDatabases);
    }
    if (generalShown) {
        expand(m_hGeneralBranch);
        expand(general.folder);
        expand(general.db);
        expand(general.tables);
    }
    if (T == 0 && (B > 0 || generalShown)) expand(root);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// CLogTree: check boxes

bool CLogTree::AreSiblingsUnchecked(TreeItem item) const {
    // The item itself is among the siblings tested. An item without a box is not TREE_UNCHECKED,
    // so one such child is enough to make the answer false.
    TreeItem parent = m_tree.Parent(item);
    if (!parent) return m_tree.Check(item) == TREE_UNCHECKED;
    for (TreeItem c = m_tree.FirstChild(parent); c; c = m_tree.NextSibling(c))
        if (m_tree.Check(c) != TREE_UNCHECKED) return false;
    return true;
}

bool CLogTree::AreSiblingsChecked(TreeItem item) const {
    TreeItem parent = m_tree.Parent(item);
    auto checked = [this](TreeItem c) {
        int s = m_tree.Check(c);
        return s != TREE_UNCHECKED && s != TREE_PARTLY;  // an item without a box counts as checked
    };
    if (!parent) return checked(item);
    for (TreeItem c = m_tree.FirstChild(parent); c; c = m_tree.NextSibling(c))
        if (!checked(c)) return false;
    return true;
}

void CLogTree::UpdateParentCheckStates(TreeItem item) {
    TreeItem cur = item;
    // Goes from the bottom up because each parent's state is worked out from its direct children,
    // which must be settled first. If one of three ticked tables is unticked, their folder becomes
    // partly ticked; that state fails both tests one level higher, so the ancestors up to the root
    // become partly ticked too.
    for (TreeItem parent = m_tree.Parent(cur); parent; cur = parent, parent = m_tree.Parent(cur)) {
        int state = AreSiblingsUnchecked(cur) ? TREE_UNCHECKED : AreSiblingsChecked(cur) ? TREE_CHECKED : TREE_PARTLY;
        m_tree.SetCheck(parent, state);
    }
}

void CLogTree::SetChildCheckStates(TreeItem item) {
    TreeItem first = m_tree.FirstChild(item);
    // A table's first child is its column folder, so the descent ends at the table and the items
    // below keep their state without a box. The label in kTreeColumns must go on matching this
    // text, in any letter case, or columns would be given boxes.
    if (!first || EqualsNoCase(m_tree.Text(first), "columns")) return;
    const int state = m_tree.Check(item);
    for (TreeItem c = first; c; c = m_tree.NextSibling(c)) {
        m_tree.SetCheck(c, state);
        if (m_tree.FirstChild(c)) SetChildCheckStates(c);
    }
}

void CLogTree::ToggleCheck(TreeItem item) {
    if (!item) return;
    const int old = m_tree.Check(item);
    if (old == TREE_NO_BOX) return;
    // A partly ticked item becomes unticked, and a second click then ticks it and all below it.
    m_tree.SetCheck(item, old == TREE_UNCHECKED ? TREE_CHECKED : TREE_UNCHECKED);
    // The parents depend on this item and its siblings, not on what lies below it, so they can be
    // updated before the children are.
    UpdateParentCheckStates(item);
    if (m_tree.FirstChild(item)) SetChildCheckStates(item);
}

// ---------------------------------------------------------------------------------------------------------
// CLogTree: the tables ticked for saving, and unticking a saved one

namespace {

// Names are compared without regard to letter case, and the search ends at the first record that
// fits; further records of the same table are not marked here.
template <class Rec>
void MarkFirstMatch(std::vector<std::unique_ptr<Rec>>& arr, const std::string& table, const std::string& db) {
    for (auto& rec : arr)
        if (EqualsNoCase(rec->m_strTable, table) && EqualsNoCase(rec->m_strDatabase, db)) {
            treerec::MarkForSave(*rec);
            return;
        }
}

}  // namespace

void CLogTree::WalkDatabaseFolder(CVelquorApp& app, TreeItem folder, int kind) {
    const int folderState = m_tree.Check(folder);
    for (TreeItem db = m_tree.FirstChild(folder); db; db = m_tree.NextSibling(db)) {
        // An unticked folder contributes nothing, whatever the boxes below it say. A partly ticked
        // one must be walked, since some of its tables are ticked.
        if (folderState != TREE_CHECKED && folderState != TREE_PARTLY) continue;
        TreeItem tables = m_tree.FirstChild(db);
        if (!tables || !EqualsNoCase(m_tree.Text(tables), kTreeTables)) continue;
        const std::string d = m_tree.Text(db);
        for (TreeItem t = m_tree.FirstChild(tables); t; t = m_tree.NextSibling(t)) {
            // A table is either ticked or not, since nothing below it has a box; the partly ticked
            // state belongs to the levels above.
            if (m_tree.Check(t) != TREE_CHECKED) continue;
            const std::string n = m_tree.Text(t);
            std::vector<StructTableSel>* sel = nullptr;
            if (kind == 0) {
                MarkFirstMatch(app.m_arrTables, n, d);
                sel = &app.m_arrRedoTableSel;
            } else if (kind == 1) {
                MarkFirstMatch(app.m_arrBinLogTables, n, d);
                sel = &app.m_arrBinaryTableSel;
            } else {
                MarkFirstMatch(app.m_arrGeneralTables, n, d);
                sel = &app.m_arrGeneralTableSel;
            }
            // Added whether or not a record was marked, with the texts the tree shows.
            // SelectTableItem later uses the position in this list and compares these texts
            // exactly to find the item again.
            sel->push_back(StructTableSel{n, d});
        }
    }
}

// The result is 1 on every path, even when nothing is ticked, so a caller has to look at the
// selection lists. An unknown kind changes nothing.
int CLogTree::CollectCheckedTables(CVelquorApp& app, int kind) {
    TreeItem root = m_tree.Root();
    TreeItem first = root ? m_tree.FirstChild(root) : nullptr;
    if (!first || kind < 0 || kind > 2) return 1;

    TreeItem branch = first;
    if (kind == 1) {
        app.m_arrBinaryTableSel.clear();
        // One step is enough: only the redo branch can stand before the binary one.
        if (KindMarker(m_tree.Text(branch)) != kMarkerBinary) branch = m_tree.NextSibling(branch);
    } else if (kind == 2) {
        app.m_arrGeneralTableSel.clear();
        // At most two branches stand before the general one. After redo and binary both steps
        // move; after redo alone the first moves and the second stays, since the marker then fits;
        // a general branch in first place is not left at all.
        for (int step = 0; step < 2 && branch; ++step)
            if (KindMarker(m_tree.Text(branch)) != kMarkerGeneral) branch = m_tree.NextSibling(branch);
    }
    if (!branch) return 1;

    // The redo and binary branches have the database folder as their first child. The general
    // branch may also hold the other statements, or those alone, so all its children are looked at
    // below.
    if (kind != 2) {
        TreeItem folder = m_tree.FirstChild(branch);
        if (folder && EqualsNoCase(m_tree.Text(folder), "Database")) WalkDatabaseFolder(app, folder, kind);
        return 1;
    }
    for (TreeItem child = m_tree.FirstChild(branch); child; child = m_tree.NextSibling(child)) {
        const std::string text = m_tree.Text(child);
        if (EqualsNoCase(text, "Database")) {
            WalkDatabaseFolder(app, child, kind);
        } else if (EqualsNoCase(text, kTreeOther)) {
            // This list holds at most one entry, the item's own text, because the other statements
            // are ticked and saved as a whole.
            app.m_arrOtherSel.clear();
            if (m_tree.Check(child) == TREE_CHECKED && !app.m_arrOtherTransactions.empty())
                app.m_arrOtherSel.push_back(kTreeOther);
        }
    }
    return 1;
}

// Takes the tick off entry `index` of the list for the kind being saved and lets the parents
// follow. The result is 0 on every path, so it does not tell whether an item was found.
int CLogTree::SelectTableItem(CVelquorApp& app, std::size_t index) {
    const LogKind k = app.m_nSaveKind;
    const bool other = k == LogKind::Other;
    const std::vector<StructTableSel>* sel = k == LogKind::Redo      ? &app.m_arrRedoTableSel
                                             : k == LogKind::Binary  ? &app.m_arrBinaryTableSel
                                             : k == LogKind::General ? &app.m_arrGeneralTableSel
                                                                     : nullptr;
    if (!sel && !other) return 0;
    // The index is checked against the list that is about to be read, so an empty list or an index
    // past its end leaves the tree alone.
    if (other ? index >= app.m_arrOtherSel.size() : index >= sel->size()) return 0;
    const std::string name = other ? app.m_arrOtherSel[index] : (*sel)[index].m_strTable;
    // The saved table's database: the text its database item showed when it was collected, so that of two
    // tables of one name the one under the saved database is unticked; the sender's database name otherwise.
    std::string database = app.m_strCurrentTable;
    if (!other && !(*sel)[index].m_strDatabase.empty()) database = (*sel)[index].m_strDatabase;

    TreeItem root = m_tree.Root();
    if (!root || !m_tree.FirstChild(root)) return 0;
    // The other statements have no branch of their own; they hang in the general one, so
    // LogKind::Other looks there as well.
    const char* marker = k == LogKind::Redo ? "REDO LOGS" : k == LogKind::Binary ? "BINARY LOGS" : "GENERAL LOGS";
    TreeItem branch = nullptr;
    for (TreeItem c = m_tree.FirstChild(root); c && !branch; c = m_tree.NextSibling(c))
        if (m_tree.Text(c).find(marker) != std::string::npos) branch = c;
    if (!branch) return 0;

    // Here x is a child of the branch, such as the database folder, y a database in it, and t a
    // table in the first child of y, the table folder.
    for (TreeItem x = m_tree.FirstChild(branch); x; x = m_tree.NextSibling(x)) {
        bool ended = false;
        for (TreeItem y = m_tree.FirstChild(x); y && !ended; y = m_tree.NextSibling(y)) {
            const std::string ytext = m_tree.Text(y);
            if (!database.empty() && ytext == database) {
                for (TreeItem t = m_tree.FirstChild(m_tree.FirstChild(y)); t; t = m_tree.NextSibling(t))
                    if (m_tree.Text(t) == name) {
                        m_tree.SetCheck(t, TREE_UNCHECKED);
                        UpdateParentCheckStates(t);
                        break;
                    }
            } else if (database.empty() && other && ytext == name) {
                m_tree.SetCheck(y, TREE_UNCHECKED);
                UpdateParentCheckStates(y);
                ended = true;
            }
        }
        // The item for the other statements is a direct child of the branch and has no children,
        // so it is met at this level and not in the loop above.
        if (!ended && other && m_tree.Text(x) == name) {
            m_tree.SetCheck(x, TREE_UNCHECKED);
            UpdateParentCheckStates(x);
            return 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The label click

TableClickPlan PlanLabelClick(CVelquorApp& app, const LogTreeControl& tree, TreeItem item) {
    TableClickPlan plan;
    app.m_nSaveTarget = kTargetNone;
    // From a table the way up is table folder, database, database folder, kind branch. So L1 tells
    // whether a table was clicked, L2 is its database and L4 the branch label that gives the kind.
    // From an item nearer the root, p4 is null or lies above the branch.
    TreeItem p1 = tree.Parent(item), p2 = tree.Parent(p1), p3 = tree.Parent(p2), p4 = tree.Parent(p3);
    const std::string L0 = tree.Text(item), L1 = tree.Text(p1), L2 = tree.Text(p2), L4 = tree.Text(p4);

    if (!app.m_pEngine) return plan;
    // Binary results are judged by the flag, as their array may be empty after an earlier click.
    if (app.m_arrTables.empty() && !app.m_bBinlogResults && app.m_arrGeneralTables.empty()) return plan;
    TreeItem root = tree.Root();
    if (!root || !tree.FirstChild(root)) return plan;

    // A stop left over from an earlier run would otherwise count against the run this click is
    // about to start.
    app.m_bStop = 0;
    app.m_pRecoverThread = nullptr;

    app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = app.m_bOtherTransactions = 0;
    // This item lies directly below its branch, so L4 cannot name the kind; its own text has to do
    // it.
    if (L0 == kTreeOther) app.m_bViewGeneral = app.m_bOtherTransactions = 1;
    const std::string marker = KindMarker(L4);
    if (marker == kMarkerRedo)
        app.m_bViewRedo = 1;
    else if (marker == kMarkerBinary)
        app.m_bViewBinary = 1;
    else if (marker == kMarkerGeneral)
        app.m_bViewGeneral = 1;

    std::string notice = app.m_nServerVersion == 8 ? kNoDefinition8 : kNoFrm;
    // Reads `notice` by reference, so a more exact text set after this point is the one shown.
    // With no columns the views open but startRun is not set, and StartTableBrowse then does
    // nothing.
    auto noticeOrColumns = [&](const std::vector<std::string>& names, const char* layout) {
        plan.openViews = true;
        if (names.empty()) {
            // The click is refused: the emptied list counts nothing, not the previous table's entries.
            app.m_nRecordCount = 0;
            app.m_strNotice = notice;
            plan.notice = notice;
            return;
        }
        plan.dataViewNames = names;
        plan.columnLayout = layout;
        plan.startRun = true;
    };

    if (!app.m_arrTables.empty() && app.m_bViewRedo) {
        plan.kind = TableClickPlan::REDO;
        app.m_bLoadTableRecords = 0;
        if (L1 != kTreeTables) {
            plan.showWelcome = true;
            return plan;
        }
        // The index counts all records, also those without a tree item, and the first that fits is
        // taken. The plan carries the record's own spelling of the names, not the label's.
        for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
            const TableInfo& t = *app.m_arrTables[i];
            if (EqualsNoCase(t.m_strTable, L0) && EqualsNoCase(t.m_strDatabase, L2)) {
                plan.tableIndex = static_cast<int>(i);
                plan.database = t.m_strDatabase;
                plan.table = t.m_strTable;
                // A table without columns whose .frm file is there: the file gives none (its line says why).
                if (app.m_nServerVersion != 8 && t.m_lstColumnNames.empty()) {
                    const auto frm = FrmPathFor(app.m_strDataFolder, t.m_strDatabase, t.m_strTable);
                    std::error_code error;
                    // The error_code form does not throw: a file that cannot be examined counts as
                    // not there, and the general notice stays.
                    if (frm && std::filesystem::is_regular_file(*frm, error)) notice = kFrmUnreadable;
                }
                noticeOrColumns({t.m_lstColumnNames.begin(), t.m_lstColumnNames.end()}, kSpecRedoTable);
                return plan;
            }
        }
        // The tree shows a table for which no record is found: the kind is taken back and no run
        // is asked for.
        plan.kind = TableClickPlan::NONE;
        return plan;
    }
    if (app.m_bBinlogResults && app.m_bViewBinary) {
        plan.kind = TableClickPlan::BINARY;
        app.m_bLoadTableRecords = 0;
        if (L1 != kTreeTables) {
            plan.showWelcome = true;
            return plan;
        }
        plan.openViews = true;
        plan.columnLayout = kSpecLogTable;
        plan.startRun = true;
        // The array is not searched, because the run loads the table afresh as entry 0. The names
        // therefore come from the labels, and no column names are handed over.
        plan.tableIndex = 0;
        plan.database = L2;
        plan.table = L0;
        return plan;
    }
    if (!app.m_arrGeneralTables.empty() && app.m_bViewGeneral) {
        if (L0 == kTreeOther) {
            plan.kind = TableClickPlan::OTHER;
            plan.openViews = true;
            plan.columnLayout = kSpecOther;
            plan.startRun = true;
            plan.tableIndex = 0;
            return plan;
        }
        plan.kind = TableClickPlan::GENERAL;
        app.m_bLoadTableRecords = 0;
        if (L1 != kTreeTables) {
            plan.showWelcome = true;
            return plan;
        }
        for (std::size_t i = 0; i < app.m_arrGeneralTables.size(); ++i) {
            const GeneralLogInfo& t = *app.m_arrGeneralTables[i];
            if (EqualsNoCase(t.m_strTable, L0) && EqualsNoCase(t.m_strDatabase, L2)) {
                plan.tableIndex = static_cast<int>(i);
                plan.database = t.m_strDatabase;
                plan.table = t.m_strTable;
                noticeOrColumns(t.m_arrColumnNames, kSpecLogTable);
                return plan;
            }
        }
        plan.kind = TableClickPlan::NONE;
        return plan;
    }
    // Reached by clicks on items that belong to no kind's view, such as the root, a database or a
    // column: the count goes to 0 and the idle view is asked for.
    app.m_nRecordCount = 0;
    plan.showIdle = true;
    return plan;
}

LogKind LogKindOfClick(TableClickPlan::Kind kind) {
    switch (kind) {
        case TableClickPlan::REDO: return LogKind::Redo;
        case TableClickPlan::BINARY: return LogKind::Binary;
        case TableClickPlan::GENERAL: return LogKind::General;
        case TableClickPlan::OTHER: return LogKind::Other;
        // The switch has no default, so a compiler that warns about unhandled enumerators will
        // point here when a kind is added.
        case TableClickPlan::NONE: break;
    }
    return LogKind::None;
}

void StartTableBrowse(CVelquorApp& app, const TableClickPlan& plan, MessageTarget* notify) {
    // Plans that only show a notice, the welcome view or the idle view end here, before the count
    // or the arrays are touched.
    if (!plan.startRun) return;
    app.m_nRecordCount = 0;
    // The run reloads the clicked binary-log table as entry 0 of the emptied work array.
    if (plan.kind == TableClickPlan::BINARY) app.m_arrBinLogTables.clear();
    // The thread does its work only after Resume, so all its fields have to be filled in between.
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = notify;
    t->m_nTableIndex = plan.tableIndex;
    app.m_nCurTable = plan.tableIndex;
    // The array was emptied above, so the run needs the names to find the table in the log; the
    // other kinds are reached by index.
    if (plan.kind == TableClickPlan::BINARY) {
        t->m_strSourceDatabase = plan.database;
        t->m_strSourceTable = plan.table;
    }
    app.m_bIdle = 0;  // before the resume, so that the run's end can never be overtaken
    t->Resume(RunRequest::Browse(LogKindOfClick(plan.kind)));  // the kind of the branch clicked
}

}  // namespace velquor
