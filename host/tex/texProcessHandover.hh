#pragma once
// Descriptors the child hands its parent before the program runs (its view's
// directory, the exit notice's listener), one datagram each over a socket
// pair, tagged by a byte that says which it is.

#include "host/tex/texDescriptor.hh"

namespace host {

inline constexpr char kTexViewDirTag = 'd';
inline constexpr char kTexListenerTag = 'n';

// The child's end: sends a copy of fd tagged with tag over socket. Raw
// system calls only, no allocation: it runs in the child.
bool texHandOver(int socket, long fd, char tag);

// The parent's end: the next descriptor handed over (close-on-exec) with its
// tag, or none when nothing more is waiting.
TexFd texTakeHandedOver(int socket, char& tag);

}  // namespace host
