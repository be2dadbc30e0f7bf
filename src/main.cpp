// otty: a serial-line terminal.
int main() { return 0; }
