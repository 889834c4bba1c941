// Program entry of the server; filled in with the server core.
int main() { return 0; }
