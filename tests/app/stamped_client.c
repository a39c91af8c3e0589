/* Stands in for the client executable: only its version resource matters. */
int main(void) {
  return 0;
}
