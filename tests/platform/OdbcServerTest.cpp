// The private MariaDB server of test.sh answers through unixODBC and the registered driver.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "TestSupport.h"

// Makes bare ODBC calls, with one environment and one connection handle serving two driver names
// in turn; each pass connects, fetches one row on a fresh statement and disconnects.
TEST(OdbcServer, SelectOneThroughTheDriverManager) {
    VELQUOR_REQUIRE_SERVER(server);
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // The driver manager needs the version before it allocates a connection handle; without it the
    // next allocation fails.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    for (const char* driver : {"MariaDB Unicode", "MySQL ODBC 8.0 Unicode Driver"}) {
        // Braces keep a semicolon in the password from ending its value.
        std::string conn = std::string("DRIVER={") + driver + "};SERVER=" + server.host + ";PORT=" + server.port +
                           ";UID=" + server.user + ";PWD={" + server.password + "}";
        SQLRETURN r = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(r)) << "driver " << driver;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
        // Starting at 0 makes a read that stores nothing fail the comparison with 1.
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &ind);
        EXPECT_EQ(v, 1);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // Returns the handle to its unconnected state, so the next driver name can connect on it.
        SQLDisconnect(dbc);
    }
    // The connection goes first, because an environment that still has one cannot be freed.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}
