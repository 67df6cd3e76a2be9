// How the process's allocator hands memory back to the system.
//
// A repair holds many small blocks (a few per entry of the source) and a few
// large ones (buffers, lists of every entry) that come and go between its
// steps. With glibc's defaults the size above which a block gets pages of
// its own rises each time such a block is freed; the large blocks of a later
// step then land in the heap among the small ones, and the pages an earlier
// step freed stay with the process. A source of many thousand entries then
// costs a third more than the blocks it holds at any one time.
#pragma once

namespace keelmend::platform {

// Gives every block of 128 KiB or more pages of its own, handed back as soon
// as the block is freed. Called once, first thing in main. Where the
// allocator has no such setting it does nothing.
void KeepLargeBlocksApart();

}  // namespace keelmend::platform
