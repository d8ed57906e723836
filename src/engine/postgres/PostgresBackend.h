#pragma once

struct BackendDescriptor;

// PostgreSQL: natively on libpq, or through psqlODBC, where a read-only
// session takes one query per run and the server parses it first.
const BackendDescriptor& postgresBackend();
