/*
 * Defines the process-wide database and socket, both starting out unopened.
 */
#include "daemon_state.h"

qel::_sequences_descs database = {};
int sockfd = -1;
