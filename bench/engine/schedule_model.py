# Schedule of one launch, modelled: the work (sum over passes of the longest
# lane, in target rows) and the makespan on T equal threads that all start
# together, for the former geometry (groups of 256 sorted inside, dealt by
# PoCL in chunks of ceil(remaining / T)) and the batch counter (batches of 8,
# longest first). usage: schedule_model.py QEL_SW_DB...
import struct, sys, heapq, math
def lengths(path):
    d = open(path,'rb').read()
    vc, n = struct.unpack_from('<II', d, 0)
    return [struct.unpack_from('<II', d, 8 + 8*k)[1] for k in range(n)]
def old(L, T=15):
    groups = []
    for g in range(0, len(L), 256):
        s = sorted(L[g:g+256]); groups.append(sum(max(s[p:p+8]) for p in range(0, len(s), 8)))
    # PoCL 3.1 guided chunks: ceil(remaining/T), threads all start at 0, earliest-free takes next chunk
    free = [(0.0, t) for t in range(T)]; heapq.heapify(free); i = 0; end = 0
    while i < len(groups):
        t0, t = heapq.heappop(free); c = -(-(len(groups) - i) // T)
        t1 = t0 + sum(groups[i:i+c]); i += c; end = max(end, t1); heapq.heappush(free, (t1, t))
    return sum(groups), end
def new(L, T=15):
    s = sorted(L, reverse=True); batches = [max(s[p:p+8]) for p in range(0, len(s), 8)]
    G = min(T, len(batches)); free = [(0.0, t) for t in range(G)]; heapq.heapify(free); end = 0
    for b in batches:
        t0, t = heapq.heappop(free); end = max(end, t0 + b); heapq.heappush(free, (t0 + b, t))
    return sum(batches), end
for path in sys.argv[1:]:
    L = lengths(path)
    for T in (15, 2):
        wo, eo = old(L, T); wn, en = new(L, T)
        print(f"{len(L)} members, {T} threads: old work {wo} makespan {eo} efficiency {wo/(T*eo):.3f} | new work {wn} ({wn/wo:.3f} of old) makespan {en} efficiency {wn/(T*en):.3f} | makespan new/old {en/eo:.3f}")
