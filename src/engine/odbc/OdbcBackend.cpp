/*
 * Hands every caller the same default-constructed descriptor, built on first use.
 */
#include "engine/odbc/OdbcBackend.h"

#include "engine/BackendRegistry.h"

const BackendDescriptor& genericOdbcBackend()
{
    static const BackendDescriptor d;
    return d;
}
