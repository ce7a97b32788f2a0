// Preloaded into a bench run (LD_PRELOAD) to tell the cost of the settings file's and the
// registry store's syncs apart from the rest of the run: fsync and fdatasync return at once.
// Never for real use: a power cut after such a run may lose the files.
extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
}
