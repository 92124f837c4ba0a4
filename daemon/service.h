// Bringing the search service up and down: the device database and the
// listening socket on TCP port 20000.
#pragma once

constexpr int kServicePort = 20000;

// Loads "qel-sw.db", builds "QEL.cl" and places the database on the device
// (into database), then opens, binds and listens on sockfd. Logs every failure;
// false when any step failed, with whatever was made still held for
// stopService.
bool startService();

// Releases the device database and closes sockfd, each only if held; safe
// to call any number of times.
void stopService();
