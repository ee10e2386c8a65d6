# A batch on several workers (see run_batch).
