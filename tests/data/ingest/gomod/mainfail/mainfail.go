package mainfail

func One() int { return 1 }
