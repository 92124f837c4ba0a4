// One connection of the search service: request in, ranked results out.
#pragma once

#include "qel.h"
#include "request.h"

// Serves one request on the connected socket newsockfd against the global
// database, with the shipped silence limit; does not close the socket.
void handleQuery(int newsockfd);

// The same against db, reading under policy. A request that cannot be read
// or is refused is logged and gets no response.
void serveQuery(int newsockfd, qel::_sequences_descs* db, const ReceivePolicy& policy);
