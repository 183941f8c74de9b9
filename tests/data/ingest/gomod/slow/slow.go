package slow

import "time"

func Wait(d time.Duration) { time.Sleep(d) }
