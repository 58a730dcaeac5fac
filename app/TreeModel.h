// The log tree without a window: the texts, pictures and check boxes of its items, how a scan's results are
// added to it, how ticks propagate, which tables the user ticked for saving, how a saved table is unticked,
// and what a click on an item's label asks for. The tree view in ui/ runs the same code over its tree
// control; the tests run it over MemoryTree.
//
// Items carry no data of their own: what an item is follows from its text, its picture and its place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/RunRequest.h"
#include "platform/Messages.h"

namespace velquor {

class CVelquorApp;
struct ColumnInfo;
struct TableInfo;
struct BinColumnInfo;
struct GeneralLogInfo;

// The check box of an item (its state picture).
enum TreeCheckState : int {
    TREE_NO_BOX = 0,
    TREE_UNCHECKED = 1,
    TREE_CHECKED = 2,
    TREE_PARTLY = 3,
};

// The pictures of the tree's picture list, by index.
enum TreePicture : int {
    PIC_SERVER = 0,
    PIC_DATABASE = 1,
    PIC_DOCUMENT = 2,
    PIC_TABLE = 3,
    PIC_RECORD = 4,
    PIC_FOLDER = 5,
    PIC_COLUMNS = 6,
    PIC_REDO_LOG = 7,
    PIC_BINARY_LOG = 8,
    PIC_GENERAL_LOG = 9,
};

inline constexpr const char* kTreeDatabases = "DataBase";
inline constexpr const char* kTreeTables = "Tables";
inline constexpr const char* kTreeColumns = "Columns";
inline constexpr const char* kTreeOther = "Other Transaction";
inline constexpr const char* kMarkerRedo = "(REDO LOGS)";
inline constexpr const char* kMarkerBinary = "(BINARY LOGS)";
inline constexpr const char* kMarkerGeneral = "(GENERAL LOGS)";

// An item of a tree; null is no item.
using TreeItem = void*;

// What the log-tree code needs of a tree: walking it, reading and setting texts and check boxes, appending.
class LogTreeControl {
public:
    virtual ~LogTreeControl() = default;
    virtual TreeItem Root() const = 0;  // the top-level item, or null
    virtual TreeItem FirstChild(TreeItem item) const = 0;
    virtual TreeItem NextSibling(TreeItem item) const = 0;
    virtual TreeItem Parent(TreeItem item) const = 0;
    virtual std::string Text(TreeItem item) const = 0;
    virtual int Picture(TreeItem item) const = 0;
    virtual int Check(TreeItem item) const = 0;
    virtual void SetCheck(TreeItem item, int state) = 0;
    // Appends an item as the last child of parent (null: the top-level item).
    virtual TreeItem Append(TreeItem parent, const std::string& text, int picture, int state) = 0;
    virtual void DeleteAll() = 0;
    virtual void Expand(TreeItem item) = 0;
};

// A tree in memory, for code that runs without a window.
class MemoryTree : public LogTreeControl {
public:
    TreeItem Root() const override;
    TreeItem FirstChild(TreeItem item) const override;
    TreeItem NextSibling(TreeItem item) const override;
    TreeItem Parent(TreeItem item) const override;
    std::string Text(TreeItem item) const override;
    int Picture(TreeItem item) const override;
    int Check(TreeItem item) const override;
    void SetCheck(TreeItem item, int state) override;
    TreeItem Append(TreeItem parent, const std::string& text, int picture, int state) override;
    void DeleteAll() override;
    void Expand(TreeItem item) override;
    bool IsExpanded(TreeItem item) const;
    std::size_t Count() const { return m_nodes.size(); }

private:
    struct Node {
        std::string text;
        int picture = 0;
        int state = 0;
        bool expanded = false;
        Node* parent = nullptr;
        std::vector<Node*> children;
        std::size_t index = 0;  // among its parent's children
    };
    static Node* N(TreeItem i) { return static_cast<Node*>(i); }
    std::vector<std::unique_ptr<Node>> m_nodes;
    Node* m_root = nullptr;
};

// Helpers over any tree.
std::vector<TreeItem> Children(const LogTreeControl& tree, TreeItem item);
// The child of item whose text equals text (exactly), or null.
TreeItem FindChild(const LogTreeControl& tree, TreeItem item, const std::string& text);

// The text of a kind branch from its last "(" on (all of it without one): "(BINARY LOGS)" and so on.
std::string KindMarker(const std::string& label);
// The server's own schemas and the empty name are left out of the tree.
bool IsLeftOutDatabase(const std::string& database);

// The column texts. The blanks are part of them: " ( ", " , " and " ) " are three characters each.
std::string RedoColumnLabel(const std::string& name, const ColumnInfo& column);
std::string BinaryColumnLabel(const BinColumnInfo& column);
std::string GeneralColumnLabel(const GeneralLogInfo& table, std::size_t k);
// One text per column item of a redo table: each name of m_lstColumnNames paired with its column record.
std::vector<std::string> RedoColumnLabels(const TableInfo& table);

// The tree's builder state and its handlers: adding a scan's results, collecting and unticking tables, and
// keeping the check boxes of ancestors and descendants consistent.
class CLogTree {
public:
    explicit CLogTree(LogTreeControl& tree);
    ~CLogTree();
    CLogTree(const CLogTree&) = delete;
    CLogTree& operator=(const CLogTree&) = delete;
    LogTreeControl& Tree() { return m_tree; }
    const LogTreeControl& Tree() const { return m_tree; }

    // Runs when the record counter was reset and the status bar should show it (the frame's record count).
    std::function<void()> m_fnUpdateRecordCount;

    // Empties the tree and puts back a root without a check box (the views' reset and the first showing).
    void ResetTree(const std::string& rootText);

    // WM_BUILD_LOG_TREE: adds what the scan put into the application's arrays. Returns 0.
    int BuildLogTree(CVelquorApp& app);
    // WM_COLLECT_CHECKED_TABLES: the ticked tables of one kind (0 redo, 1 binary, 2 general) into the
    // application's selection array of that kind. Returns 1.
    int CollectCheckedTables(CVelquorApp& app, int kind);
    // WM_SELECT_TABLE_ITEM: unticks the saved table at index of the selection of CVelquorApp::m_nSaveKind.
    // Returns 0.
    int SelectTableItem(CVelquorApp& app, std::size_t index);

    // A click on an item's check box: ticks an unticked item, unticks any other, then brings ancestors and
    // descendants in line. An item without a check box is left alone.
    void ToggleCheck(TreeItem item);
    void UpdateParentCheckStates(TreeItem item);
    void SetChildCheckStates(TreeItem item);
    bool AreSiblingsUnchecked(TreeItem item) const;
    bool AreSiblingsChecked(TreeItem item) const;

    TreeItem m_hRootItem = nullptr;
    std::string m_strTreeDatabase;
    std::string m_strTreePrevDatabase;
    std::string m_strTreeBinDatabase;
    std::string m_strTreeBinPrevDatabase;
    TreeItem m_hRedoBranch = nullptr;
    TreeItem m_hBinaryBranch = nullptr;
    TreeItem m_hGeneralBranch = nullptr;
    TreeItem m_hBinaryDatabases = nullptr;
    TreeItem m_hBinaryDbItem = nullptr;
    TreeItem m_hBinaryTablesItem = nullptr;
    TreeItem m_hBinaryTableItem = nullptr;
    TreeItem m_hBinaryColumnsItem = nullptr;

private:
    struct DbCursor {
        TreeItem folder = nullptr;  // the pass's "DataBase" folder
        TreeItem db = nullptr;
        TreeItem tables = nullptr;
    };
    // Finds or makes the database item of d under the cursor's folder; prev is the pass's previous database.
    void UseDatabase(DbCursor& cur, const std::string& d, std::string& prev);
    TreeItem AddTable(TreeItem tables, const std::string& name, const std::vector<std::string>& columns,
                      TreeItem* columnsFolder = nullptr);
    void AddRedoItems(CVelquorApp& app, DbCursor& cur);
    void WalkDatabaseFolder(CVelquorApp& app, TreeItem folder, int kind);

    LogTreeControl& m_tree;
};

// What a click on an item's label asks for, worked out from the item and the application's state (the view
// flags are set on the way). The tree view carries it out on its windows, in the order of the fields.
struct TableClickPlan {
    enum Kind { NONE, REDO, BINARY, GENERAL, OTHER };
    Kind kind = NONE;
    bool openViews = false;                  // the record list and the Data View pane, emptied
    std::string notice;                      // the table has no column definitions: show this and stop
    std::vector<std::string> dataViewNames;  // Data View columns (an empty name keeps its position)
    std::string columnLayout;                  // the record list's columns; with it the sort mark on column 0
    bool startRun = false;                   // StartTableBrowse
    bool showIdle = false;                   // zero record count shown, welcome picture
    bool showWelcome = false;                // welcome picture
    int tableIndex = 0;
    std::string database;
    std::string table;
};

inline constexpr const char* kSpecRedoTable =
    "Transaction Type,100;Transaction Name,100;Table Name,100;Query,1000;Record Id,1";
inline constexpr const char* kSpecLogTable =
    "Transaction Type,100;Transaction Time,100;Transaction Name,100;Table Name,100;Query,700;Record Id,1";
inline constexpr const char* kSpecOther = "Transaction Type,100;Transaction Time,100;Transaction Name,100;Query,700;";
inline constexpr const char* kNoDefinition8 = "Table definition not found.......   ";
inline constexpr const char* kNoFrm = ".frm file not found.......   ";
inline constexpr const char* kFrmUnreadable = ".frm file gives no columns.......   ";

// The label click, up to the point where windows are touched. Requires the application to be idle.
TableClickPlan PlanLabelClick(CVelquorApp& app, const LogTreeControl& tree, TreeItem item);
// The log a click's browse run lists: the kind of the branch clicked.
LogKind LogKindOfClick(TableClickPlan::Kind kind);
// Starts the browse run of the planned table (its request: a browse of the plan's kind): zero record count, the binary-log work array emptied for a
// binary table (the run reloads that one table), the worker made, its fields set, resumed; the application
// is busy until the run's completion message.
void StartTableBrowse(CVelquorApp& app, const TableClickPlan& plan, MessageTarget* notify);

}  // namespace velquor
