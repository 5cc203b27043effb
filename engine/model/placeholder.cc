namespace borvik { int placeholder() { return 0; } }
