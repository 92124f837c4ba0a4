// The daemon after start-up: accepts connections one at a time and acts on
// recorded signals between them.
#pragma once

// Never returns: SIGTERM exits with status 0, a failed reload with status 1.
[[noreturn]] void serveForever();
