// The settings of the programs' allocator, read by it when the process starts.
//
// thp:always backs the heap with transparent huge pages where the system allows a program to ask
// for them: reading a large world touches hundreds of megabytes of fresh memory, and a page fault
// per 2 MB instead of per 4 KB more than halves the time that takes. One arena for every thread
// lets memory freed by one thread (the reader's buffers) serve the next, which keeps the peak low.
extern "C" {
__attribute__((used)) const char* malloc_conf = "thp:always,metadata_thp:always,narenas:1";
}
