// Windows has no window-manager atoms to prime: the editor tests run on its own desktop.
void* primeWindowManagerAtoms() { return nullptr; }
void closeWindowManagerAtoms (void*) {}
