// State of the running daemon shared by the service loop and the query path.
#pragma once

#include "qel.h"

// The device-resident database; all handles null while nothing is loaded.
extern qel::_sequences_descs database;

// The listening socket; -1 while none is open.
extern int sockfd;
