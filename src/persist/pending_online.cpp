// TEMPORARY placeholder so the high-score screen links until the online scores are merged
// in; it syncs nothing. Delete this file when the real sync arrives.
void SyncOnlineScores() {}
