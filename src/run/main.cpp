// The door's entry point. Placeholder until the run flow lands.
int main() { return 0; }
