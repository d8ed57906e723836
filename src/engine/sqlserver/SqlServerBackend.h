#pragma once

struct BackendDescriptor;

// SQL Server, reached through FreeTDS only; the Driver the settings give by
// default (an empty one too).
const BackendDescriptor& sqlServerBackend();
