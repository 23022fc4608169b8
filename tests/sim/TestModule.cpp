// A tiny library loaded by name through the machine's module loader.
extern "C" __attribute__((visibility("default"))) int qoraSimTestAnswer() {
    return 42;
}
