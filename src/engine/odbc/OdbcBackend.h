#pragma once

struct BackendDescriptor;

// Any other driver odbcinst.ini knows, by its own name: the data source
// gets the five values every one has, the session only the ODBC backend's
// rollback of each statement.
const BackendDescriptor& genericOdbcBackend();
