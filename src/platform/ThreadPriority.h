#pragma once
// How much of the processor background work may take. Work nobody waits for
// (the analysis of a folder) runs in the kernel's idle class: it gets a core
// only when no thread of normal priority wants one, so the window and the
// display decodes of the photo on screen never wait for it, however many of
// its threads run.

namespace ThreadPriority {

enum class Level { normal, lowered, idle };

// Puts the calling thread into the idle class (SCHED_IDLE); where the kernel
// refuses that, lowers it to the least nice value (19). Threads it starts
// afterwards inherit the class. Returns what the thread runs at now.
Level becomeIdle();
// The same for another thread of this process, by its kernel thread id.
Level makeIdle(long threadId);
// The calling thread's kernel thread id.
long threadId();
// What the calling thread runs at: idle for SCHED_IDLE, lowered for a
// positive nice value, normal otherwise.
Level current();

// Threads for work in the idle class on this computer: every core but the
// two the display needs (the main thread painting, and the decode of the
// photo on screen); at least one.
int idleWorkers();
int idleWorkersFor(int cores);

}  // namespace ThreadPriority
