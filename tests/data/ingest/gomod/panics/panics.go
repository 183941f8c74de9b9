package panics

func Index(s []int, i int) int { return s[i] }
